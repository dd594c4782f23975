// The storage contract, run on both back-ends: SQLite (a file) and PostgreSQL (a throwaway
// local server).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CloudTestSupport.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

namespace {

// Each test runs once per back-end name. For sqlite the URL is a file in a fresh scratch
// directory; for postgresql the test is skipped when the server binaries are absent.
class StoreContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      url = (dir.path() / "data" / "cloud.db").string();
      // The data subdirectory does not exist yet, and SQLite does not create parent directories
      // for its file.
      std::filesystem::create_directories(dir.path() / "data");
      return;
    }
    auto pg = ThrowawayPostgres::url();
    if (!pg) GTEST_SKIP() << "PostgreSQL server binaries are not installed";
    url = *pg;
    auto connection = openSqlConnection(url);  // each test starts from empty tables
    // Tables are dropped rather than emptied, so CloudStore's constructor must recreate them each
    // time.
    for (const char* table : {"kyld_sessions", "kyld_records", "kyld_logs", "kyld_failures", "kyld_pauses"}) {
      connection->run(std::string("DROP TABLE IF EXISTS ") + table);
    }
  }

  // A session created at 1000 that expires at expiresAt (default 2000), in state "issued", with a
  // 16-character share key, actions 62 and colours "012485".
  static CloudSession session(const std::string& token, int64_t expiresAt = 2000) {
    return {token, "S-" + token, "0123456789abcdef", "d41d8cd98f00b204e9800998ecf8427e", 62, "012485",
            1000, expiresAt, "issued", ""};
  }

  ScratchDir dir;
  std::string url;
};

TEST_P(StoreContract, KeepsSessionsRecordsAndLogs) {
  CloudStore store(openSqlConnection(url));
  EXPECT_EQ(store.backend(), GetParam());
  // The token holds '+', '/' and '=' and must be stored and found exactly as given.
  store.addSession(session("T+/=1"));
  auto found = store.findSession("T+/=1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->sessionId, "S-T+/=1");
  EXPECT_EQ(found->shareKey, "0123456789abcdef");
  EXPECT_EQ(found->actions, 62);
  EXPECT_EQ(found->colours, "012485");
  EXPECT_EQ(found->expiresAt, 2000);
  EXPECT_FALSE(store.findSession("T+/=2"));
  // Adding a second session with the same token must throw SqlError.
  EXPECT_THROW(store.addSession(session("T+/=1")), SqlError) << "a token is issued once";

  CloudRecord record;
  record.recId = "R1";
  record.sessionId = "S-T+/=1";
  // The reasons hold non-ASCII text and quotes and must come back as the same list in the same
  // order. passed is never set, so it reads back as false.
  record.reasons = {"image 1 shows 0 faces", "面孔 \"quoted\""};
  record.imageCount = 2;
  record.messageTime = 1500;
  record.receivedAt = 1600;
  store.addRecord(record);
  auto read = store.findRecord("R1");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->passed);
  EXPECT_EQ(read->reasons, record.reasons);
  EXPECT_EQ(read->imageCount, 2);
  EXPECT_EQ(read->messageTime, 1500);
  // The judged session's device and actions are read with the record.
  EXPECT_EQ(read->deviceDigest, found->deviceDigest);
  EXPECT_EQ(read->actions, 62);
  EXPECT_EQ(read->colours, "012485");
  EXPECT_FALSE(store.findRecord("R2"));

  store.addLog("L1", 1700, R"({"service":"KyLivingDetection"})");
  EXPECT_EQ(store.countLogs(), 1);
  EXPECT_EQ(store.countRecords(), 1);
}

TEST_P(StoreContract, GivesAClaimAgainOnlyWhenItsServerDiedBeforeFinishing) {
  CloudStore store(openSqlConnection(url));
  store.addSession(session("T1"));
  store.addSession(session("T2"));
  // The lease is 120 s. A second claim 100 s after the first is refused, while at 1121 the 121 s
  // gap exceeds the lease and the claim succeeds. Once finished, the session is never claimable
  // again.
  EXPECT_TRUE(store.claimSession("T1", 1000, 120));
  EXPECT_FALSE(store.claimSession("T1", 1100, 120)) << "claimed a moment ago, by a server that may still read it";
  EXPECT_TRUE(store.claimSession("T1", 1121, 120)) << "abandoned: the device's retry is served";
  store.finishSession("T1");
  EXPECT_FALSE(store.claimSession("T1", 5000, 120)) << "finished for good";
  EXPECT_EQ(store.findSession("T1")->shareKey, "") << "a finished session's key is forgotten";
  EXPECT_EQ(store.findSession("T2")->shareKey, "0123456789abcdef");
}

TEST_P(StoreContract, PurgeForgetsExpiredKeysAndDeletesWhatIsOld) {
  CloudStore store(openSqlConnection(url));
  store.addSession(session("T1"));  // made at 1000, expires at 2000
  CloudRecord record;
  record.recId = "R1";
  record.sessionId = "S-T1";
  record.receivedAt = 1500;
  store.addRecord(record);
  store.addLog("L1", 1500, "{}");
  // At 2500 the session has expired (2000), so its key is cleared, but nothing is deleted yet. At
  // 6000 the session (1000), the record (1500) and the log (1500) are all removed, which fits a
  // cutoff of the first argument minus the second.
  CloudStore::Purged early = store.purge(2500, 3600);
  EXPECT_EQ(early.keys, 1);
  EXPECT_EQ(early.sessions + early.records + early.logs, 0);
  EXPECT_EQ(store.findSession("T1")->shareKey, "");
  CloudStore::Purged late = store.purge(6000, 3600);
  EXPECT_EQ(late.sessions, 1);
  EXPECT_EQ(late.records, 1);
  EXPECT_EQ(late.logs, 1);
  EXPECT_FALSE(store.findRecord("R1"));
}

// Four threads, two on each store, race for the same 20 tokens at time 1000 with a 120 s lease. No
// claim can lapse, so exactly 20 of the 80 attempts succeed.
TEST_P(StoreContract, LetsExactlyOneOfSeveralServersClaimEachToken) {
  CloudStore first(openSqlConnection(url));
  CloudStore second(openSqlConnection(url));  // a second server instance on the same database
  const int tokens = 20;
  for (int t = 0; t < tokens; ++t) first.addSession(session("tok" + std::to_string(t)));
  std::atomic<int> claimed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      CloudStore& store = i % 2 ? second : first;
      for (int t = 0; t < tokens; ++t) claimed += store.claimSession("tok" + std::to_string(t), 1000, 120) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(claimed, tokens);
  // The state written through one connection is visible through the other.
  EXPECT_EQ(second.findSession("tok7")->state, "claimed");
}

// Four stores open a fresh database at the same moment; each must set up or find the schema
// without any constructor throwing.
TEST_P(StoreContract, InstancesStartingTogetherOnAFreshDatabaseAllStart) {
  std::atomic<int> started{0};
  std::vector<std::thread> instances;
  for (int i = 0; i < 4; ++i) {
    instances.emplace_back([&] {
      try {
        CloudStore store(openSqlConnection(url));
        ++started;
      } catch (const SqlError& error) {
        ADD_FAILURE() << error.what();
      }
    });
  }
  for (auto& instance : instances) instance.join();
  EXPECT_EQ(started, 4);
}

TEST_P(StoreContract, InstancesSharingTheDatabaseActAsOne) {
  ServiceHarness first(url);
  ServiceHarness second(url);
  // Both instances use the current time so the sealed message's timestamp falls within what they
  // accept.
  first.now = second.now = static_cast<int64_t>(time(nullptr));
  // A token issued by one instance is taken by the other, once.
  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  const std::string token = memberOf(first.service->init(init.data(), "127.0.0.1").json, "token");
  ASSERT_FALSE(token.empty());
  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{blankJpeg()}, nullptr, first.now);
  ASSERT_TRUE(message);
  // The first upload succeeds with "0000", and reusing the same token on the other instance gives
  // "1004".
  EXPECT_EQ(codeOf(second.service->upload(token, *message, "127.0.0.1").json), "0000");
  EXPECT_EQ(codeOf(first.service->upload(token, *message, "127.0.0.1").json), "1004");
  // Failures against either instance count together: five pause the address on both.
  for (int i = 0; i < 5; ++i) {
    ServiceHarness& instance = i % 2 ? second : first;
    EXPECT_EQ(codeOf(instance.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.7.7.7").json), "1002");
  }
  EXPECT_EQ(codeOf(first.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.7.7.7").json), "1006");
  EXPECT_EQ(codeOf(second.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.7.7.7").json), "1006");
}

TEST_P(StoreContract, CarriesAWholeSessionFromInitialisationToVerdict) {
  auto portrait = portraitJpeg();
  // The test is skipped when the portrait image is not installed; the blank JPEG used elsewhere is
  // not used here.
  if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  ServiceHarness harness(url);
  harness.now = static_cast<int64_t>(time(nullptr));
  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  std::string token = memberOf(harness.service->init(init.data(), "127.0.0.1").json, "token");
  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{*portrait}, nullptr, harness.now);
  ASSERT_TRUE(message);
  std::string recId = memberOf(harness.service->upload(token, *message, "127.0.0.1").json, "recID");
  ASSERT_FALSE(recId.empty());

  // A separate store reads the database directly: the record must show the verdict, and the
  // session must be "used".
  CloudStore other(openSqlConnection(url));  // what another server instance reads
  auto record = other.findRecord(recId);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->passed);
  EXPECT_EQ(other.findSession(token)->state, "used");
}

// The name generator returns the parameter itself, so test names end in /sqlite or /postgresql.
INSTANTIATE_TEST_SUITE_P(Backends, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(SqliteStore, CreatesItsFileOnFirstStartInWalMode) {
  ScratchDir dir;
  std::string path = (dir.path() / "first.db").string();
  ASSERT_FALSE(std::filesystem::exists(path));
  // This URL carries a "sqlite:" prefix. The file must not exist before opening and must exist
  // after.
  auto connection = openSqlConnection("sqlite:" + path);
  EXPECT_TRUE(std::filesystem::exists(path));
  // journal_mode reports "wal", the mode SQLite keeps stored in the database file once set.
  EXPECT_EQ(connection->run("PRAGMA journal_mode").rows.at(0).at(0).value_or(""), "wal");
}

}  // namespace
