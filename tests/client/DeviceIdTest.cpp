/*
 * Tests the device identifier kept through KeyChainManager in a file item store. The tests cover
 * that the identifier is created once and then reused, that it outlives the process, and that it
 * lives in owner-only files. They also cover a writer killed mid-save, stale temporaries, damaged,
 * oversized or FIFO items, and a store that cannot be written. Each test points KeyChainManager at
 * a fresh store under its own temporary directory in SetUp and detaches it in TearDown. Some tests
 * start this same binary again as a child through environment variables, which the static
 * DeviceIdChild object intercepts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "harness/https/Subprocess.h"
#include "testsupport/LogCapture.h"
#include "platform/store/KyFileItemStore.h"
#include "utils/KYDeviceDataStore.h"
#include "utils/KYDeviceUtils.h"
#include "utils/KeyChainManager.h"

namespace fs = std::filesystem;

namespace {

// Environment variable names; childEnvironment sets them to tell a child process its mode and the
// store directory to open.
constexpr const char* kChildMode = "KYLD_DEVICE_ID_CHILD";
constexpr const char* kChildStore = "KYLD_DEVICE_ID_STORE";

// When this binary is started as a child by the tests below, it does the child's work
// before the tests' main runs and exits:
//   print      prints the device identifier of the store
//   save-loop  saves new identifiers forever, printing a line after each save
struct DeviceIdChild {
  DeviceIdChild() {
    const char* mode = std::getenv(kChildMode);
    if (mode == nullptr) return;
    // The child opens the parent test's store directory, so both processes read and write the same
    // item file.
    KeyChainManager::setItemStore(std::make_shared<KyFileItemStore>(std::getenv(kChildStore)));
    if (std::string(mode) == "print") {
      std::printf("%s\n", KYDeviceUtils::getDeviceId().c_str());
    } else {
      // This loop never returns; the parent ends it with SIGKILL. Each value is "Saved", a
      // counter, then 20 'x', so a torn or mixed write would not keep that shape.
      for (unsigned n = 0;; ++n) {
        KYDeviceDataStore::saveDeviceId("Saved" + std::to_string(n) + std::string(20, 'x'));
        std::printf("saved\n");
        std::fflush(stdout);
      }
    }
    std::fflush(stdout);
    // _Exit runs no static destructors or atexit handlers and flushes nothing, which is why stdout
    // is flushed just before it.
    std::_Exit(0);
  }
} deviceIdChild;

// An identifier must be exactly 31 ASCII letters or digits. The cast to unsigned char keeps
// isalnum defined for bytes above 127.
bool isDeviceId(const std::string& id) {
  if (id.size() != 31) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

class DeviceIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kyld-items-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so pattern then names the
    // created directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The items directory is not created here; tests that plant files in it create it themselves.
    storeDirectory_ = root_ / "items";
    useStore(storeDirectory_);
  }
  void TearDown() override {
    // Detaching the store keeps later code from using a directory that is about to be removed.
    KeyChainManager::setItemStore(nullptr);
    fs::remove_all(root_);
  }

  void useStore(const fs::path& directory) {
    store_ = std::make_shared<KyFileItemStore>(directory);
    KeyChainManager::setItemStore(store_);
  }

  // NAME=value strings given to the child as its environment, pointing it at this test's store.
  std::vector<std::string> childEnvironment(const char* mode) const {
    return {std::string(kChildMode) + "=" + mode, std::string(kChildStore) + "=" + storeDirectory_.string()};
  }

  fs::path root_;
  fs::path storeDirectory_;
  std::shared_ptr<KyFileItemStore> store_;
};

TEST_F(DeviceIdTest, CreatedOnceThenTheSameUntilCleared) {
  std::string first = KYDeviceUtils::getDeviceId();
  EXPECT_TRUE(isDeviceId(first)) << first;
  EXPECT_EQ(KYDeviceUtils::getDeviceId(), first);
  EXPECT_EQ(KYDeviceDataStore::getDeviceId(), first);

  KYDeviceDataStore::clearDeviceId();
  EXPECT_FALSE(KYDeviceDataStore::getDeviceId().has_value());
  std::string second = KYDeviceUtils::getDeviceId();
  EXPECT_TRUE(isDeviceId(second));
  EXPECT_NE(second, first);
  KYDeviceDataStore::clearDeviceId();
  KYDeviceDataStore::clearDeviceId();  // deleting a missing item is fine
}

TEST_F(DeviceIdTest, SurvivesARestartOfTheProcess) {
  ProcessOutput firstRun = runProcess({selfExecutable()}, "", childEnvironment("print"));
  ASSERT_EQ(firstRun.exitCode, 0);
  // Only the first line of the child's output is the identifier.
  std::string id = firstRun.out.substr(0, firstRun.out.find('\n'));
  EXPECT_TRUE(isDeviceId(id)) << id;

  ProcessOutput secondRun = runProcess({selfExecutable()}, "", childEnvironment("print"));
  EXPECT_EQ(secondRun.out, id + "\n");
  EXPECT_EQ(KYDeviceUtils::getDeviceId(), id);  // and this process reads it too
}

TEST_F(DeviceIdTest, StoredInAPrivateFileInAPrivateDirectory) {
  KYDeviceUtils::getDeviceId();
  struct stat directory {}, item {};
  ASSERT_EQ(::stat(storeDirectory_.c_str(), &directory), 0);
  ASSERT_EQ(::stat(store_->itemPath("KEY_KYVOR_DEVICE_ID").c_str(), &item), 0);
  EXPECT_EQ(directory.st_mode & 0777, 0700u);
  EXPECT_EQ(item.st_mode & 0777, 0600u);
}

TEST_F(DeviceIdTest, SurvivesAProcessKilledInTheMiddleOfSaving) {
  std::string id = KYDeviceUtils::getDeviceId();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RunningProcess saver({selfExecutable()}, childEnvironment("save-loop"));
    std::string line;
    // The kill comes after 20, 40 and then 60 confirmed saves, so each round interrupts a
    // different point of the save cycle.
    for (int saves = 0; saves < 20 * (round + 1); ++saves) ASSERT_TRUE(saver.readLine(line));
    saver.kill(SIGKILL);  // lands anywhere in a save: writing, syncing or renaming
    saver.wait();
    std::optional<std::string> stored = KYDeviceDataStore::getDeviceId();
    ASSERT_TRUE(stored.has_value());
    // What is stored must be one whole saved value. For "Saved7" and 20 'x' the size is 26, the
    // first 'x' is at 6, and 6 + 20 = 26.
    EXPECT_EQ(stored->rfind("Saved", 0), 0u) << *stored;
    EXPECT_EQ(stored->size(), stored->find('x') + 20) << *stored;
  }
  // A later save cleans up what the killed savers left behind.
  KYDeviceDataStore::saveDeviceId(id);
  EXPECT_EQ(KYDeviceUtils::getDeviceId(), id);
  // After the clean save only the item file is left in the store; no temporary from the killed
  // savers remains.
  for (const fs::directory_entry& entry : fs::directory_iterator(storeDirectory_)) {
    EXPECT_EQ(entry.path().filename(), "KEY_KYVOR_DEVICE_ID.item");
  }
}

TEST_F(DeviceIdTest, HalfWrittenTemporaryFromACrashIsIgnored) {
  std::string id = KYDeviceUtils::getDeviceId();
  // What a crash between writing and renaming leaves: a partial temporary of a dead process.
  std::ofstream(storeDirectory_ / "KEY_KYVOR_DEVICE_ID.item.tmp.999999999.0") << "Partial";
  EXPECT_EQ(KYDeviceUtils::getDeviceId(), id);
  KYDeviceDataStore::saveDeviceId(id);
  // Saving again removes the stale temporary along with writing the item.
  EXPECT_FALSE(fs::exists(storeDirectory_ / "KEY_KYVOR_DEVICE_ID.item.tmp.999999999.0"));
}

TEST_F(DeviceIdTest, DamagedOrEmptyItemGivesANewIdentifier) {
  // An empty item, one with disallowed characters, and bytes that are not valid UTF-8.
  const char* contents[] = {"", "not an id!", "\xff\xfe"};
  for (const char* content : contents) {
    fs::create_directories(storeDirectory_);
    std::ofstream(store_->itemPath("KEY_KYVOR_DEVICE_ID"), std::ios::trunc) << content;
    std::string id = KYDeviceUtils::getDeviceId();
    EXPECT_TRUE(isDeviceId(id));
    // The replacement identifier is stored, so the second call returns the same one.
    EXPECT_EQ(KYDeviceUtils::getDeviceId(), id);
  }
}

// An item file that no identifier could fill is not read (a sparse gigabyte would otherwise be
// read whole into memory, a FIFO would block the read): it counts as absent, with an error line,
// and the next identifier replaces it.
TEST_F(DeviceIdTest, ItemFileLargerThanAnyIdentifierIsTreatedAsAbsent) {
  const fs::path item = store_->itemPath("KEY_KYVOR_DEVICE_ID");
  const auto ofSize = [&](off_t size) {
    // At most 64 real bytes are written; resize_file then extends the file to the full size
    // without writing the rest.
    std::ofstream(item, std::ios::trunc) << std::string(static_cast<size_t>(std::min<off_t>(size, 64)), 'A');
    fs::resize_file(item, static_cast<uintmax_t>(size));  // sparse beyond the first bytes
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool readable;
  };
  // kMaxItemBytes is the largest item the store reads or saves; the cases sit at it, one past it,
  // and far past it.
  const off_t bound = static_cast<off_t>(KyFileItemStore::kMaxItemBytes);
  const Case cases[] = {
      {"exactly the bound", [&] { ofSize(bound); }, true},
      {"one byte more", [&] { ofSize(bound + 1); }, false},
      {"a sparse gigabyte", [&] { ofSize(off_t{1} << 30); }, false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(item.c_str(), 0600), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(storeDirectory_);
    fs::create_directories(storeDirectory_);
    c.plant();
    LogCapture log;
    const std::optional<std::string> read = KYDeviceDataStore::getDeviceId();
    // A refused item is reported in the log with its path, while a readable one logs nothing.
    EXPECT_EQ(read.has_value(), c.readable);
    EXPECT_EQ(log.contains(item.string()), !c.readable);
    if (c.readable) {
      // An item of exactly the bound is returned whole even though it is not a valid identifier;
      // only the size decides.
      EXPECT_EQ(read->size(), KyFileItemStore::kMaxItemBytes);
      continue;
    }
    // Once the refused item counts as absent, a new identifier is made, and the next read returns
    // it.
    const std::string id = KYDeviceUtils::getDeviceId();
    EXPECT_TRUE(isDeviceId(id));
    EXPECT_EQ(KYDeviceDataStore::getDeviceId(), id);
  }
}

TEST_F(DeviceIdTest, ItemLargerThanTheBoundIsNotStored) {
  LogCapture log;
  // One byte over the bound is refused and logged with the identifier, and no item file is left;
  // exactly the bound is accepted.
  EXPECT_FALSE(KeyChainManager::keyChainSaveData(std::string(KyFileItemStore::kMaxItemBytes + 1, 'x'), "big"));
  EXPECT_TRUE(log.contains("big"));
  EXPECT_FALSE(fs::exists(store_->itemPath("big")));
  EXPECT_TRUE(KeyChainManager::keyChainSaveData(std::string(KyFileItemStore::kMaxItemBytes, 'x'), "big"));
  EXPECT_EQ(KeyChainManager::keyChainReadData("big")->size(), KyFileItemStore::kMaxItemBytes);
}

TEST_F(DeviceIdTest, StoreThatRefusesWritesGivesANewIdentifierPerCall) {
  // Not even root can create a directory below a regular file.
  std::ofstream(root_ / "plain-file") << "x";
  // The store cannot create its directory below a regular file, so every save fails.
  useStore(root_ / "plain-file" / "items");
  std::set<std::string> ids;
  for (int call = 0; call < 3; ++call) {
    std::string id = KYDeviceUtils::getDeviceId();
    EXPECT_TRUE(isDeviceId(id));
    ids.insert(id);
  }
  // Three different identifiers show that nothing was kept between calls.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_FALSE(KYDeviceDataStore::getDeviceId().has_value());
}

TEST_F(DeviceIdTest, KeyChainItemsByIdentifier) {
  KeyChainQuery query = KeyChainManager::keyChainIdentifier("KEY_KYVOR_DEVICE_ID");
  EXPECT_EQ(query.service, "KEY_KYVOR_DEVICE_ID");
  EXPECT_EQ(query.account, "KEY_KYVOR_DEVICE_ID");

  EXPECT_FALSE(KeyChainManager::keyChainUpdata("v", "missing"));  // creates nothing
  EXPECT_FALSE(KeyChainManager::keyChainReadData("missing").has_value());

  struct Case {
    const char* identifier;
    std::string value;
  };
  // Identifiers with "..", a slash and non-ASCII characters, and values that are empty or hold a
  // NUL byte, must all round-trip.
  const Case cases[] = {{"plain", "one"}, {"../escape", "two"}, {"with/slash", ""}, {"中文", std::string("a\0b", 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_TRUE(KeyChainManager::keyChainSaveData(c.value, c.identifier));
    EXPECT_EQ(KeyChainManager::keyChainReadData(c.identifier), c.value);
    EXPECT_TRUE(KeyChainManager::keyChainUpdata(c.value + "+", c.identifier));
    EXPECT_EQ(KeyChainManager::keyChainReadData(c.identifier), c.value + "+");
  }
  for (const Case& c : cases) {
    KeyChainManager::keyChainDelete(c.identifier);
    EXPECT_FALSE(KeyChainManager::keyChainReadData(c.identifier).has_value());
  }
  // root_ is the parent of the store directory, so escape.item there would mean "../escape" had
  // reached a path outside the store.
  EXPECT_FALSE(fs::exists(root_ / "escape.item"));
}

}  // namespace
