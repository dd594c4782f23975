// The files a session leaves: its movie stays in the documents directory whatever the token
// holds, and a screenshot that the disk cannot hold whole is not left behind cut short.
#include <kylivingdetection/KyDetectionScreenPreview.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/movie/KyMovieFiles.h"
#include "harness/session/SessionFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TinyFilesystem.h"

namespace fs = std::filesystem;

namespace {

// Tokens whose first ten characters would climb out of the documents directory, or name a file
// no platform agrees on, if they were used as they are.
const std::string kHostileTokens[] = {
    "../../../x-and-more",
    "/etc/passwd",
    "a/../../b.and.more",
    "..",
    std::string("ab\0/../../cd", 12),
    "..\\..\\..\\x",
};

// The documents directory of the test: deep enough below a sandbox that "../../.." stays inside
// the sandbox, where the test can watch every file.
class SandboxedDocuments {
 public:
  SandboxedDocuments() {
    std::string pattern = (fs::temp_directory_path() / "kyld-session-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) sandbox_ = pattern;
    documents_ = sandbox_ / "one" / "two" / "three" / "Documents";
    fs::create_directories(documents_);
    KyMovieFiles::setDocumentsDirectory(documents_.string());
  }
  ~SandboxedDocuments() {
    KyMovieFiles::setDocumentsDirectory("");
    std::error_code ignored;
    fs::remove_all(sandbox_, ignored);
  }
  SandboxedDocuments(const SandboxedDocuments&) = delete;
  SandboxedDocuments& operator=(const SandboxedDocuments&) = delete;

  const fs::path& sandbox() const { return sandbox_; }
  const fs::path& documents() const { return documents_; }

  bool inside(const fs::path& path) const {
    const fs::path relative = path.lexically_relative(documents_);
    if (relative.empty()) return false;
    for (const fs::path& part : relative) {
      if (part == "." || part == "..") return false;
    }
    return true;
  }

  // Where the movie went before its name was escaped: the token's characters taken as they are
  // (cut at a NUL, as the system call would read the path).
  fs::path unescapedMoviePath(const std::string& token) const {
    const std::string name = "KyVideo" + token.substr(0, 10) + ".mov";
    return (documents_ / name.substr(0, name.find('\0'))).lexically_normal();
  }

  // Every file and folder of the sandbox outside the documents directory, with the files'
  // contents.
  std::map<fs::path, std::string> outside() const {
    std::map<fs::path, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(sandbox_); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == documents_) {
        it.disable_recursion_pending();
        continue;
      }
      std::string content = "(folder)";
      if (it->is_regular_file()) {
        std::ifstream file(it->path(), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      }
      entries[it->path()] = content;
    }
    return entries;
  }

  void plant(const fs::path& path, const std::string& content) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

 private:
  fs::path sandbox_;
  fs::path documents_;
};

std::string visible(const std::string& token) {
  std::string shown;
  for (char c : token) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

TEST(SessionMovieName, StaysInTheDocumentsDirectoryWhateverTheTokenHolds) {
  SandboxedDocuments sandbox;
  for (const std::string& token : kHostileTokens) {
    SCOPED_TRACE(visible(token));
    const std::string path = KyLivingDetectionManager::GetLdtVideoFilePath(token);
    EXPECT_TRUE(sandbox.inside(path)) << path;
    EXPECT_EQ(path.find('\0'), std::string::npos);
    EXPECT_EQ(path.find('\\'), std::string::npos);
    EXPECT_FALSE(KyLivingDetectionManager::GetLdtVideo(token).has_value());
  }
  // A Base64 token keeps its name, its "/" a sub-folder.
  EXPECT_EQ(KyLivingDetectionManager::GetLdtVideoFilePath("tok/en+AB=CDEFG"),
            sandbox.documents().string() + "/KyVideotok/en+AB=.mov");
}

class SessionMovieFiles : public SessionFixture {
 protected:
  void TearDown() override {
    SessionFixture::TearDown();
    KyLivingConfig::shareInstance()->init();
  }
};

// Each recording also deletes the earlier ones, so every hostile token is both recorded and
// deleted; canaries sit where the unescaped names would have led.
TEST_F(SessionMovieFiles, RecordingAndDeletingNeverTouchAFileOutsideTheDocumentsDirectory) {
  SandboxedDocuments sandbox;
  KyLivingConfig::shareInstance()->SetIsRecordLdtVideo(true);
  KyLivingConfig::shareInstance()->SetIsDeleteVideoInNext(true);
  sandbox.plant(sandbox.sandbox() / "canary", "still here");
  for (const std::string& hostile : kHostileTokens) {
    const fs::path unescaped = sandbox.unescapedMoviePath(hostile);
    if (!sandbox.inside(unescaped)) sandbox.plant(unescaped, "canary movie");
  }
  const std::map<fs::path, std::string> before = sandbox.outside();

  for (const std::string& hostile : kHostileTokens) {
    SCOPED_TRACE(visible(hostile));
    token = hostile;
    open(5, 2);
    for (int i = 0; i < 3; ++i) frame();
    controller->stopRecord({});  // returns once the movie is finished
    const std::string movie = KyLivingDetectionManager::GetLdtVideoFilePath(hostile);
    EXPECT_TRUE(sandbox.inside(movie)) << movie;
    EXPECT_TRUE(fs::is_regular_file(movie)) << movie;
    EXPECT_EQ(sandbox.outside(), before);
  }
}

// A screenshot on a full disk fails with an error line and leaves no partial picture behind.
// /dev/full refuses every write and needs no privileges; a small filesystem with room for the
// first bytes only (root only) shows that the partial file goes.
TEST(SessionScreenshot, APictureTheDiskCannotHoldFailsAndLeavesNothing) {
  std::shared_ptr<KyDetectionScreenPreview> preview = KyDetectionScreenPreview::make(2, 6235);
  ASSERT_TRUE(preview);
  {
    LogCapture log;
    EXPECT_FALSE(preview->writePNG("/dev/full"));
    EXPECT_TRUE(log.contains("cannot write /dev/full"));
    struct stat device {};
    ASSERT_EQ(::stat("/dev/full", &device), 0);  // a device is never removed as a partial file
    EXPECT_TRUE(S_ISCHR(device.st_mode));
  }

  std::string whyNot;
  std::unique_ptr<TinyFilesystem> disk = TinyFilesystem::mount(1024 * 1024, whyNot);
  if (!disk) GTEST_SKIP() << whyNot;
  const fs::path picture = disk->path() / "screen-1.png";
  ASSERT_TRUE(preview->writePNG(picture.string()));
  ASSERT_GT(fs::file_size(picture), 4096u);  // so that 4 KiB cannot hold it
  fs::remove(picture);
  disk->fillLeaving(4096);
  LogCapture log;
  EXPECT_FALSE(preview->writePNG(picture.string()));
  EXPECT_TRUE(log.contains("cannot write " + picture.string() + ": No space left on device"));
  EXPECT_FALSE(fs::exists(picture));
}

}  // namespace
