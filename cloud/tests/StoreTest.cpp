// The storage contract, run on both back-ends: SQLite (a file) and PostgreSQL (a throwaway
// local server).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CloudTestSupport.h"
#include "InstanceHeartbeat.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

namespace {

class StoreContract : public ::testing::TestWithParam<std::string> {
 protected:
  // The SQLite branch returns early: a fresh scratch directory already means empty tables. Only
  // the shared PostgreSQL server needs the drops below.
  void SetUp() override {
    if (GetParam() == "sqlite") {
      url = (dir.path() / "data" / "cloud.db").string();
      // The database file lies in a "data" subdirectory, and that directory is made here before
      // any store opens the file.
      std::filesystem::create_directories(dir.path() / "data");
      return;
    }
    auto pg = ThrowawayPostgres::url();
    // When the server cannot be started, GTEST_SKIP leaves url empty and the test body is skipped.
    if (!pg) GTEST_SKIP() << "PostgreSQL server binaries are not installed";
    url = *pg;
    auto connection = openSqlConnection(url);  // each test starts from empty tables
    // Every table the store uses is dropped, not just emptied. The tests at 116 and 143 create
    // tables with older column layouts by hand, and a layout left over from one of them must not
    // reach the next test.
    for (const char* table :
         {"kyld_sessions", "kyld_records", "kyld_logs", "kyld_failures", "kyld_pauses", "kyld_instances"}) {
      connection->run(std::string("DROP TABLE IF EXISTS ") + table);
    }
  }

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
  store.addSession(session("T+/=1"));
  auto found = store.findSession("T+/=1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->sessionId, "S-T+/=1");
  EXPECT_EQ(found->shareKey, "0123456789abcdef");
  EXPECT_EQ(found->actions, 62);
  EXPECT_EQ(found->colours, "012485");
  EXPECT_EQ(found->expiresAt, 2000);
  EXPECT_FALSE(store.findSession("T+/=2"));
  // A second session with the same token is refused with SqlError.
  EXPECT_THROW(store.addSession(session("T+/=1")), SqlError) << "a token is issued once";

  CloudRecord record;
  record.recId = "R1";
  record.sessionId = "S-T+/=1";
  record.reasons = {"image 1 shows 0 faces", "面孔 \"quoted\""};
  record.imageCount = 2;
  record.messageTime = 1500;
  record.receivedAt = 1600;
  store.addRecord(record);
  auto read = store.findRecord("R1");
  ASSERT_TRUE(read);
  // passed was never set on the record, so it reads back as its default, false.
  EXPECT_FALSE(read->passed);
  EXPECT_EQ(read->reasons, record.reasons);
  EXPECT_EQ(read->imageCount, 2);
  EXPECT_EQ(read->messageTime, 1500);
  // The judged session's device and actions are read with the record.
  EXPECT_EQ(read->deviceDigest, found->deviceDigest);
  EXPECT_EQ(read->actions, 62);
  EXPECT_EQ(read->colours, "012485");
  EXPECT_FALSE(store.findRecord("R2"));

  // A log is stored as an id, a time and a JSON text.
  store.addLog("L1", 1700, R"({"service":"KyLivingDetection"})");
  EXPECT_EQ(store.countLogs(), 1);
  EXPECT_EQ(store.countRecords(), 1);
}

// The last argument of claimSession is always now − 30 in these tests. The trace below shows it
// acts as a silence cutoff: an owner whose latest beat falls before it counts as gone.
TEST_P(StoreContract, GivesAClaimAgainOnlyWhenItsInstanceIsGone) {
  CloudStore store(openSqlConnection(url));
  store.addSession(session("T1"));
  store.addSession(session("T2"));
  store.beat("A", 1000);
  store.beat("B", 1000);
  ASSERT_TRUE(store.claimSession("T1", "A", 1000, 970));
  // A judges for twenty minutes, beating all along: its claim stays its own.
  for (int64_t now = 1005; now <= 2200; now += 5) store.beat("A", now);
  EXPECT_FALSE(store.claimSession("T1", "B", 2200, 2170)) << "a slow judgement is no gone instance";
  EXPECT_FALSE(store.claimSession("T1", "A", 2200, 2170)) << "nor does its own instance claim it twice";
  // Then A stops beating: once it has been silent long enough, the device's retry is served.
  EXPECT_FALSE(store.claimSession("T1", "B", 2220, 2190));
  EXPECT_TRUE(store.claimSession("T1", "B", 2240, 2210));
  // B's only beat was at 1000, before the cutoff 2220. The claim B took at 2240 must therefore
  // count as recent on its own.
  EXPECT_FALSE(store.claimSession("T1", "C", 2250, 2220)) << "B, the new owner, is alive";

  // A comes back with its verdict: the claim is no longer its own, nothing of it is stored.
  CloudRecord late;
  late.recId = "R-A";
  late.sessionId = "S-T1";
  EXPECT_FALSE(store.settleClaim("T1", "A", {late, false, ""}));
  CloudRecord served = late;
  served.recId = "R-B";
  EXPECT_TRUE(store.settleClaim("T1", "B", {served, false, ""}));
  EXPECT_FALSE(store.findRecord("R-A"));
  EXPECT_TRUE(store.findRecord("R-B"));
  EXPECT_EQ(store.countRecords(), 1) << "one record per token";
  // Once settled as "used", a token cannot be claimed again, however late the cutoff.
  EXPECT_FALSE(store.claimSession("T1", "C", 5000, 4970)) << "settled for good";
  EXPECT_EQ(store.findSession("T1")->state, "used");
  EXPECT_EQ(store.findSession("T1")->shareKey, "") << "a settled session's key is forgotten";
  EXPECT_EQ(store.findSession("T2")->shareKey, "0123456789abcdef");
  EXPECT_FALSE(store.settleClaim("T1", "B", {served, false, ""})) << "a claim is settled once";
}

// A store opened over a sessions table made without an instance column must still read the rows
// and claim them.
TEST_P(StoreContract, ReadsTheRowsOfADatabaseMadeBeforeClaimsNamedTheirInstance) {
  {
    auto earlier = openSqlConnection(url);
    earlier->run(
        "CREATE TABLE kyld_sessions (token TEXT PRIMARY KEY, session_id TEXT NOT NULL, share_key TEXT NOT NULL,"
        " device_digest TEXT NOT NULL, actions BIGINT NOT NULL, colours TEXT NOT NULL, created_at BIGINT NOT NULL,"
        " expires_at BIGINT NOT NULL, state TEXT NOT NULL, claimed_at BIGINT NOT NULL DEFAULT 0,"
        " image_thumbnails TEXT NOT NULL DEFAULT '')");
    // Both rows are claimed at 1000. Only OLD-CLAIMED is in the "claimed" state; OLD-ISSUED stays
    // "issued".
    for (const char* token : {"OLD-ISSUED", "OLD-CLAIMED"}) {
      earlier->run("INSERT INTO kyld_sessions (token, session_id, share_key, device_digest, actions, colours,"
                   " created_at, expires_at, state, claimed_at) VALUES ($1, 'S', 'k', 'd', 62, '012485', 1000, 9000,"
                   " $2, 1000)",
                   {token, std::string(token) == "OLD-ISSUED" ? "issued" : "claimed"});
    }
  }
  CloudStore store(openSqlConnection(url));
  ASSERT_TRUE(store.findSession("OLD-CLAIMED"));
  EXPECT_EQ(store.findSession("OLD-CLAIMED")->state, "claimed");
  // An issued session is claimed at once, whatever its claimed_at.
  EXPECT_TRUE(store.claimSession("OLD-ISSUED", "A", 1010, 980));
  // A claim that names no instance was made by a server of the earlier version: it is given
  // again once it is as old as a gone instance's silence.
  EXPECT_FALSE(store.claimSession("OLD-CLAIMED", "A", 1010, 980));
  // With no instance named, only the claim's age counts. claimed_at 1000 lies before the cutoff
  // 1010, while the cutoff 980 above lay after it.
  EXPECT_TRUE(store.claimSession("OLD-CLAIMED", "A", 1040, 1010));
}

// Where a record's frames came from is kept with it; records of a database made before the
// cloud kept it read with none, and new records go in beside them.
TEST_P(StoreContract, KeepsTheFramesSourceBesideRecordsMadeBeforeIt) {
  {
    auto earlier = openSqlConnection(url);
    // This older records table has no column for the frame source.
    earlier->run(
        "CREATE TABLE kyld_records (rec_id TEXT PRIMARY KEY, session_id TEXT NOT NULL, verdict TEXT NOT NULL,"
        " reasons TEXT NOT NULL, image_count BIGINT NOT NULL, message_time BIGINT NOT NULL,"
        " received_at BIGINT NOT NULL)");
    earlier->run("INSERT INTO kyld_records (rec_id, session_id, verdict, reasons, image_count, message_time,"
                 " received_at) VALUES ('OLD', 'S-OLD', 'pass', '[\"all checks passed\"]', 1, 1500, 1600)");
  }
  CloudStore store(openSqlConnection(url));
  std::optional<CloudRecord> old = store.findRecord("OLD");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->passed);
  EXPECT_EQ(old->frameSource, "");
  CloudRecord record;
  record.recId = "NEW";
  record.sessionId = "S-NEW";
  record.frameSource = R"({"kind":"camera","class":"virtual","card":"面孔 \"quoted\""})";
  store.addRecord(record);
  EXPECT_EQ(store.findRecord("NEW")->frameSource, record.frameSource);
  // updateVerdict rewrites only the verdict and the reasons; the frame source written at 162 must
  // stay as it was.
  store.updateVerdict("NEW", true, {"all checks passed"});
  EXPECT_EQ(store.findRecord("NEW")->frameSource, record.frameSource) << "the video's verdict leaves it";
}

// When the settle's second member is true, the session becomes "awaiting video" instead of "used".
// The share key and the thumbnails are kept so that the video can be judged, and claimVideo can
// then take the session.
TEST_P(StoreContract, SettlesAClaimForItsVideoKeepingTheKey) {
  CloudStore store(openSqlConnection(url));
  store.addSession(session("T1"));
  store.beat("A", 1000);
  ASSERT_TRUE(store.claimSession("T1", "A", 1000, 970));
  CloudRecord record;
  record.recId = "R1";
  record.sessionId = "S-T1";
  ASSERT_TRUE(store.settleClaim("T1", "A", {record, true, "thumbnails"}));
  auto awaiting = store.findSession("T1");
  EXPECT_EQ(awaiting->state, "awaiting video");
  EXPECT_EQ(awaiting->shareKey, "0123456789abcdef");
  EXPECT_EQ(awaiting->imageThumbnails, "thumbnails");
  EXPECT_TRUE(store.claimVideo("T1"));
  // An unreadable message settles with no record.
  store.addSession(session("T2"));
  ASSERT_TRUE(store.claimSession("T2", "A", 1000, 970));
  ASSERT_TRUE(store.settleClaim("T2", "A", {}));
  EXPECT_EQ(store.findSession("T2")->state, "used");
  EXPECT_EQ(store.countRecords(), 1);
}

// The first purge runs at 2500 with an age of 3600. The expiry of 2000 is past, so the key is
// forgotten, but 2500 − 3600 is negative and nothing is old enough to delete. The second purge
// runs at 6000, giving a cutoff of 2400. The session (made at 1000, expiring at 2000), the record
// and the log (both at 1500) all fall before it and are deleted.
TEST_P(StoreContract, PurgeForgetsExpiredKeysAndDeletesWhatIsOld) {
  CloudStore store(openSqlConnection(url));
  store.addSession(session("T1"));  // made at 1000, expires at 2000
  CloudRecord record;
  record.recId = "R1";
  record.sessionId = "S-T1";
  record.receivedAt = 1500;
  store.addRecord(record);
  store.addLog("L1", 1500, "{}");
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

// Two stores on two connections share one database. Threads 0 and 2 use first and threads 1 and 3
// use second, so the contract covers both concurrent use of one store and a race between
// connections.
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
      const std::string instance = i % 2 ? "second" : "first";
      for (int t = 0; t < tokens; ++t) claimed += store.claimSession("tok" + std::to_string(t), instance, 1000, 970);
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads each try all 20 tokens, 80 attempts in all. Exactly 20 successes means no token
  // was claimed twice and none was lost.
  EXPECT_EQ(claimed, tokens);
  EXPECT_EQ(second.findSession("tok7")->state, "claimed");
}

// Four stores open a fresh database at the same moment, so all of them create the schema at once.
TEST_P(StoreContract, InstancesStartingTogetherOnAFreshDatabaseAllStart) {
  std::atomic<int> started{0};
  std::vector<std::thread> instances;
  for (int i = 0; i < 4; ++i) {
    instances.emplace_back([&] {
      try {
        CloudStore store(openSqlConnection(url));
        ++started;
      } catch (const SqlError& error) {
        // The exception is caught inside the thread because one escaping a std::thread function
        // would call std::terminate and end the whole test run.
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
  first.now = second.now = static_cast<int64_t>(time(nullptr));
  // A token issued by one instance is taken by the other, once.
  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  const std::string token = memberOf(first.service->init(init.data(), "127.0.0.1").json, "token");
  ASSERT_FALSE(token.empty());
  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{blankJpeg()}, nullptr, first.now);
  ASSERT_TRUE(message);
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

TEST_P(StoreContract, ATokenIsJudgedOnceHoweverLongItsClaimIsHeld) {
  CloudSettings settings = anyActionSettings();
  // A token lifetime of an hour outlives the ten minutes of judging and the timeout that follow.
  settings.issue.tokenLifetime = 3600;
  ServiceHarness first(url, settings);
  ServiceHarness second(url, settings);
  const int64_t start = first.now + 100;  // after both instances' first heartbeats
  first.now = second.now = start;
  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  const std::string token = memberOf(first.service->init(init.data(), "127.0.0.1").json, "token");
  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{blankJpeg()}, nullptr, start);
  ASSERT_TRUE(message);
  // The first instance took the token and is judging it for ten minutes, its heart beating.
  ASSERT_TRUE(first.store->claimSession(token, first.service->instanceId(), start, start - 30));
  for (int minute = 1; minute <= 10; ++minute) {
    first.now = second.now = start + 60 * minute;
    first.service->heartbeat();
    // Each upload comes from a new address. The previous test shows five failures from one address
    // pause it, so a pause cannot stand in for the claim's refusal.
    const std::string client = "10.0.0." + std::to_string(minute);
    EXPECT_EQ(codeOf(second.service->upload(token, *message, client).json), "1004") << "minute " << minute;
  }
  EXPECT_EQ(second.store->countRecords(), 0);
  // Then it dies: once it has been silent past the timeout, the device's retry is judged, once.
  first.now = second.now = start + 600 + settings.instanceGoneSeconds + 1;
  EXPECT_EQ(codeOf(second.service->upload(token, *message, "10.0.1.1").json), "0000");
  EXPECT_EQ(codeOf(second.service->upload(token, *message, "10.0.1.2").json), "1004");
  EXPECT_EQ(second.store->countRecords(), 1);
}

TEST_P(StoreContract, CarriesAWholeSessionFromInitialisationToVerdict) {
  auto portrait = portraitJpeg();
  // The test is skipped when the portrait photograph is absent.
  if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  ServiceHarness harness(url);
  harness.now = static_cast<int64_t>(time(nullptr));
  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  std::string token = memberOf(harness.service->init(init.data(), "127.0.0.1").json, "token");
  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{*portrait}, nullptr, harness.now);
  ASSERT_TRUE(message);
  std::string recId = memberOf(harness.service->upload(token, *message, "127.0.0.1").json, "recID");
  ASSERT_FALSE(recId.empty());

  // A separate store on its own connection confirms that the verdict and the "used" state are in
  // the database, not only in the harness's store.
  CloudStore other(openSqlConnection(url));  // what another server instance reads
  auto record = other.findRecord(recId);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->passed);
  EXPECT_EQ(other.findSession(token)->state, "used");
}

// Each test is named by its back-end parameter, so the two runs appear separately.
INSTANTIATE_TEST_SUITE_P(Backends, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(InstanceHeartbeat, BeatsOnAThreadOfItsOwn) {
  ScratchDir dir;
  const std::string url = (dir.path() / "cloud.db").string();
  ServiceHarness harness(url);
  // The expected beat equals this advanced time, so only a beat made after this line can match.
  harness.now += 3600;  // set before the thread starts, which reads it
  // The lambda owns its own connection through the init-capture, separate from the service's
  // connection. A missing row or a NULL beat reads as an empty string.
  auto beatOf = [&, connection = openSqlConnection(url)] {
    SqlResult result =
        connection->run("SELECT beat FROM kyld_instances WHERE id = $1", {harness.service->instanceId()});
    return result.rows.empty() ? std::string() : result.rows[0][0].value_or("");
  };
  // With a 60-second period, only the immediate first beat can arrive within the wait below.
  InstanceHeartbeat heartbeat(*harness.service, std::chrono::seconds(60));
  // The first beat comes at once, not a period later; waited for with a generous bound.
  for (int i = 0; i < 3000 && beatOf() != std::to_string(harness.now); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(beatOf(), std::to_string(harness.now));
}

TEST(SqliteStore, CreatesItsFileOnFirstStartInWalMode) {
  ScratchDir dir;
  std::string path = (dir.path() / "first.db").string();
  ASSERT_FALSE(std::filesystem::exists(path));
  // The url takes a "sqlite:" prefix here, whereas SetUp passes a bare path.
  auto connection = openSqlConnection("sqlite:" + path);
  EXPECT_TRUE(std::filesystem::exists(path));
  // The connection must have switched SQLite to write-ahead logging.
  EXPECT_EQ(connection->run("PRAGMA journal_mode").rows.at(0).at(0).value_or(""), "wal");
}

}  // namespace
