/*
 * Keeps the cloud's sessions, verdict records, log records, failure counts, pauses and instance
 * heartbeats in an SQL database reached through one SqlConnection, serialising statements with
 * mutex_. Construction runs the schema once under a database-wide lock and adds columns that older
 * tables lack. A session moves through states by conditional UPDATEs: 'issued' to 'claimed'
 * (claimSession), then 'used' or 'awaiting video' (settleClaim), 'video claimed' (claimVideo) and
 * 'used' (finishSession), and a step counts only when exactly one row changed. Verdict reasons are
 * stored as a JSON array of strings.
 */
#include "CloudStore.h"

#include <cjson/cJSON.h>

namespace {

// Run in this order at construction; every statement is IF NOT EXISTS, so a database that already
// has them is left as it is. The session_id index serves findRecord's join, the (subject, at)
// index serves countFailuresSince.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS kyld_sessions ("
    " token TEXT PRIMARY KEY, session_id TEXT NOT NULL, share_key TEXT NOT NULL,"
    " device_digest TEXT NOT NULL, actions BIGINT NOT NULL, colours TEXT NOT NULL,"
    " created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, state TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kyld_records ("
    " rec_id TEXT PRIMARY KEY, session_id TEXT NOT NULL, verdict TEXT NOT NULL,"
    " reasons TEXT NOT NULL, image_count BIGINT NOT NULL, message_time BIGINT NOT NULL,"
    " received_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kyld_logs ("
    " log_id TEXT PRIMARY KEY, received_at BIGINT NOT NULL, body TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kyld_sessions_session_id ON kyld_sessions (session_id)",
    "CREATE TABLE IF NOT EXISTS kyld_failures (subject TEXT NOT NULL, at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kyld_failures_subject ON kyld_failures (subject, at)",
    "CREATE TABLE IF NOT EXISTS kyld_pauses (subject TEXT PRIMARY KEY, paused_until BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kyld_instances (id TEXT PRIMARY KEY, beat BIGINT NOT NULL)",
};

// Any fixed number: instances starting together on one PostgreSQL database take this lock
// around the schema, because CREATE TABLE IF NOT EXISTS is not safe against a concurrent twin.
constexpr const char* kSchemaLockKey = "7305182446";

// A NULL column reads as a reference to one static empty string, so callers never dereference an
// empty optional; row.at throws std::out_of_range for a column past the row's end.
const std::string& text(const SqlRow& row, size_t column) {
  static const std::string empty;
  return row.at(column) ? *row[column] : empty;
}

// std::stoll throws std::invalid_argument on text that is not a number, including the "" that a
// NULL column gives.
int64_t number(const SqlRow& row, size_t column) { return std::stoll(text(row, column)); }

// {"a", "b"} becomes ["a","b"] and an empty list becomes []; if printing fails, "[]" is stored
// instead.
std::string reasonsToJson(const std::vector<std::string>& reasons) {
  cJSON* array = cJSON_CreateArray();
  for (const auto& reason : reasons) cJSON_AddItemToArray(array, cJSON_CreateString(reason.c_str()));
  char* printed = cJSON_PrintUnformatted(array);
  std::string json = printed ? printed : "[]";
  cJSON_free(printed);
  cJSON_Delete(array);
  return json;
}

// ["a",3,"b"] gives {"a","b"}, because non-string items are skipped. Text that does not parse
// gives a null array, over which cJSON_ArrayForEach runs no step, so the result is empty.
std::vector<std::string> reasonsFromJson(const std::string& json) {
  std::vector<std::string> reasons;
  cJSON* array = cJSON_Parse(json.c_str());
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, array) {
    if (cJSON_IsString(item)) reasons.emplace_back(item->valuestring);
  }
  cJSON_Delete(array);
  return reasons;
}

}  // namespace

// The schema exists before any other method can run; a SqlError from createSchema propagates, so
// no store is constructed.
CloudStore::CloudStore(std::unique_ptr<SqlConnection> connection) : connection_(std::move(connection)) {
  createSchema();
}

void CloudStore::createSchema() {
  std::lock_guard lock(mutex_);
  const bool postgres = connection_->backend() == "postgresql";
  // One instance at a time: a twin starting at the same moment would otherwise add the same
  // column or index twice. SQLite's write lock waits out the busy timeout.
  if (postgres) {
    // The advisory lock belongs to the transaction and is released by COMMIT or ROLLBACK, so a
    // twin instance waits here until this one's schema work ends.
    connection_->run("BEGIN");
    connection_->run("SELECT pg_advisory_xact_lock($1)", {kSchemaLockKey});
  } else {
    // IMMEDIATE takes SQLite's write lock at BEGIN rather than at the first write, so two
    // instances cannot both be partway through the schema.
    connection_->run("BEGIN IMMEDIATE");
  }
  try {
    for (const char* statement : kSchema) connection_->run(statement);
    // Columns are added after the tables exist; NOT NULL DEFAULT gives rows that already exist a
    // value.
    addColumnIfMissing(postgres, "kyld_sessions", "claimed_at", "BIGINT NOT NULL DEFAULT 0");
    addColumnIfMissing(postgres, "kyld_sessions", "image_thumbnails", "TEXT NOT NULL DEFAULT ''");
    addColumnIfMissing(postgres, "kyld_sessions", "claimed_by", "TEXT NOT NULL DEFAULT ''");
    addColumnIfMissing(postgres, "kyld_records", "frame_source", "TEXT NOT NULL DEFAULT ''");
  } catch (const SqlError&) {
    // Rolling back before rethrowing leaves the connection outside any transaction.
    connection_->run("ROLLBACK");
    throw;
  }
  connection_->run("COMMIT");
}

// Databases made by earlier versions lack the columns added since: uploads that may be retried
// (claimed_at), session videos awaited (image_thumbnails), the instance holding a claim
// (claimed_by), where a record's frames came from (frame_source).
void CloudStore::addColumnIfMissing(bool postgres, const std::string& table, const std::string& column,
                                    const std::string& definition) {
  // Table and column names are joined into the SQL text, not bound; the callers shown pass fixed
  // names only.
  const std::string add = "ALTER TABLE " + table + " ADD COLUMN ";
  if (postgres) {
    connection_->run(add + "IF NOT EXISTS " + column + " " + definition);
    return;
  }
  // SQLite has no ADD COLUMN IF NOT EXISTS: selecting the column with LIMIT 0 fails only when it
  // is absent, and only then is it added.
  try {
    connection_->run("SELECT " + column + " FROM " + table + " LIMIT 0");
  } catch (const SqlError&) {
    connection_->run(add + column + " " + definition);
  }
}

void CloudStore::ping() {
  std::lock_guard lock(mutex_);
  connection_->run("SELECT 1");
}

std::string CloudStore::backend() const { return connection_->backend(); }

// claimed_at, claimed_by and image_thumbnails take their defaults (0, '', ''); a token already
// present breaks the primary key.
void CloudStore::addSession(const CloudSession& s) {
  std::lock_guard lock(mutex_);
  connection_->run(
      "INSERT INTO kyld_sessions (token, session_id, share_key, device_digest, actions, colours,"
      " created_at, expires_at, state) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
      {s.token, s.sessionId, s.shareKey, s.deviceDigest, std::to_string(s.actions), s.colours,
       std::to_string(s.createdAt), std::to_string(s.expiresAt), s.state});
}

// The columns map by position onto CloudSession's fields, so this SELECT's order must follow the
// struct's; claimed_at and claimed_by are not read.
std::optional<CloudSession> CloudStore::findSession(const std::string& token) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run(
      "SELECT token, session_id, share_key, device_digest, actions, colours, created_at, expires_at, state,"
      " image_thumbnails FROM kyld_sessions WHERE token = $1",
      {token});
  if (result.rows.empty()) return std::nullopt;
  const SqlRow& row = result.rows.front();
  return CloudSession{text(row, 0), text(row, 1), text(row, 2), text(row, 3), number(row, 4),
                      text(row, 5), number(row, 6), number(row, 7), text(row, 8), text(row, 9)};
}

// One row per instance: a later beat replaces the earlier one.
void CloudStore::beat(const std::string& instance, int64_t now) {
  std::lock_guard lock(mutex_);
  connection_->run(
      "INSERT INTO kyld_instances (id, beat) VALUES ($1, $2)"
      " ON CONFLICT (id) DO UPDATE SET beat = excluded.beat",
      {instance, std::to_string(now)});
}

// Check and claim are one UPDATE, so of two instances racing for a token at most one changes the
// row. A claim held by another instance is taken over only if it was made before goneBefore and
// that instance has no heartbeat at or after goneBefore. With goneBefore 70, a claim by B at 60
// whose last beat is 65 is taken; had B beaten at 75 it is not. This instance never re-takes its
// own claim.
bool CloudStore::claimSession(const std::string& token, const std::string& instance, int64_t now,
                              int64_t goneBefore) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run(
      "UPDATE kyld_sessions SET state = 'claimed', claimed_at = $1, claimed_by = $2 WHERE token = $3 AND"
      " (state = 'issued' OR (state = 'claimed' AND claimed_by <> $2 AND claimed_at < $4 AND NOT EXISTS"
      " (SELECT 1 FROM kyld_instances i WHERE i.id = kyld_sessions.claimed_by AND i.beat >= $4)))",
      {std::to_string(now), instance, token, std::to_string(goneBefore)});
  return result.affected == 1;
}

// The state changes only while this instance still holds the claim. 'used' clears the share key
// and thumbnails; 'awaiting video' keeps the key and stores the thumbnails for the video's turn.
// The record is inserted in the same transaction, so the claim is settled and the record written
// together, or neither.
bool CloudStore::settleClaim(const std::string& token, const std::string& instance, const Settlement& settlement) {
  std::lock_guard lock(mutex_);
  return inTransaction([&] {
    const std::string next = settlement.awaitVideo ? "awaiting video" : "used";
    SqlResult settled = connection_->run(
        "UPDATE kyld_sessions SET state = $1, image_thumbnails = $2,"
        " share_key = CASE WHEN $1 = 'used' THEN '' ELSE share_key END"
        " WHERE token = $3 AND state = 'claimed' AND claimed_by = $4",
        {next, settlement.awaitVideo ? settlement.imageThumbnails : "", token, instance});
    // Returning false makes inTransaction roll back, so no record is written for a claim lost to
    // another instance.
    if (settled.affected != 1) return false;
    if (settlement.record) insertRecord(*settlement.record);
    return true;
  });
}

// Callers hold mutex_ already. The work's true commits and false rolls back; a SqlError rolls back
// and is rethrown.
bool CloudStore::inTransaction(const std::function<bool()>& work) {
  connection_->run(connection_->backend() == "postgresql" ? "BEGIN" : "BEGIN IMMEDIATE");
  bool done = false;
  try {
    done = work();
  } catch (const SqlError&) {
    connection_->run("ROLLBACK");
    throw;
  }
  connection_->run(done ? "COMMIT" : "ROLLBACK");
  return done;
}

// Unconditional on state: whatever state the session is in, it ends as 'used' with its key and
// thumbnails cleared.
void CloudStore::finishSession(const std::string& token) {
  std::lock_guard lock(mutex_);
  connection_->run("UPDATE kyld_sessions SET state = 'used', share_key = '', image_thumbnails = '' WHERE token = $1",
                   {token});
}

// Only 'awaiting video' moves on, so a second video for the same token finds 'video claimed' and
// gets false.
bool CloudStore::claimVideo(const std::string& token) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run(
      "UPDATE kyld_sessions SET state = 'video claimed' WHERE token = $1 AND state = 'awaiting video'", {token});
  return result.affected == 1;
}

// The lock is released before findRecord, which takes mutex_ itself; std::mutex is not recursive,
// so holding it would deadlock. If several records share the session, the first row returned is
// used.
std::optional<CloudRecord> CloudStore::findRecordOfSession(const std::string& sessionId) {
  std::string recId;
  {
    std::lock_guard lock(mutex_);
    SqlResult result = connection_->run("SELECT rec_id FROM kyld_records WHERE session_id = $1", {sessionId});
    if (result.rows.empty()) return std::nullopt;
    recId = text(result.rows.front(), 0);
  }
  return findRecord(recId);
}

// The whole reasons array is replaced; an unknown recId changes no row and reports nothing.
void CloudStore::updateVerdict(const std::string& recId, bool passed, const std::vector<std::string>& reasons) {
  std::lock_guard lock(mutex_);
  connection_->run("UPDATE kyld_records SET verdict = $1, reasons = $2 WHERE rec_id = $3",
                   {passed ? "pass" : "fail", reasonsToJson(reasons), recId});
}

// With now 3,000,000 and retention 2,592,000, rows created or received before 408,000 are deleted.
// The share_key <> '' condition counts each expired session's key once across runs.
CloudStore::Purged CloudStore::purge(int64_t now, int64_t retention) {
  std::lock_guard lock(mutex_);
  Purged purged;
  const std::string before = std::to_string(now - retention);
  purged.keys = connection_->run("UPDATE kyld_sessions SET share_key = '', image_thumbnails = ''"
                                 " WHERE expires_at < $1 AND share_key <> ''",
                                 {std::to_string(now)})
                    .affected;
  purged.sessions = connection_->run("DELETE FROM kyld_sessions WHERE created_at < $1", {before}).affected;
  purged.records = connection_->run("DELETE FROM kyld_records WHERE received_at < $1", {before}).affected;
  purged.logs = connection_->run("DELETE FROM kyld_logs WHERE received_at < $1", {before}).affected;
  // Failures older than an hour count in no window; pauses that ended pause no one.
  connection_->run("DELETE FROM kyld_failures WHERE at < $1", {std::to_string(now - 3600)});
  connection_->run("DELETE FROM kyld_pauses WHERE paused_until < $1", {std::to_string(now)});
  // Instances silent for a day are dropped; claimSession's NOT EXISTS then finds no heartbeat for
  // their claims.
  connection_->run("DELETE FROM kyld_instances WHERE beat < $1", {std::to_string(now - 86400)});
  return purged;
}

void CloudStore::addFailure(const std::string& subject, int64_t at) {
  std::lock_guard lock(mutex_);
  connection_->run("INSERT INTO kyld_failures (subject, at) VALUES ($1, $2)", {subject, std::to_string(at)});
}

// Only failures strictly after `since` count.
int64_t CloudStore::countFailuresSince(const std::string& subject, int64_t since) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run("SELECT COUNT(*) FROM kyld_failures WHERE subject = $1 AND at > $2",
                                      {subject, std::to_string(since)});
  return result.rows.empty() ? 0 : number(result.rows.front(), 0);
}

void CloudStore::clearFailures(const std::string& subject) {
  std::lock_guard lock(mutex_);
  connection_->run("DELETE FROM kyld_failures WHERE subject = $1", {subject});
}

// A new pause replaces the previous end, whether earlier or later.
void CloudStore::pause(const std::string& subject, int64_t until) {
  std::lock_guard lock(mutex_);
  connection_->run(
      "INSERT INTO kyld_pauses (subject, paused_until) VALUES ($1, $2)"
      " ON CONFLICT (subject) DO UPDATE SET paused_until = excluded.paused_until",
      {subject, std::to_string(until)});
}

// 0 for a subject never paused, or whose pause purge has deleted.
int64_t CloudStore::pausedUntil(const std::string& subject) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run("SELECT paused_until FROM kyld_pauses WHERE subject = $1", {subject});
  return result.rows.empty() ? 0 : number(result.rows.front(), 0);
}

size_t CloudStore::pausedSubjects(int64_t now) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run("SELECT COUNT(*) FROM kyld_pauses WHERE paused_until > $1", {std::to_string(now)});
  return result.rows.empty() ? 0 : static_cast<size_t>(number(result.rows.front(), 0));
}

void CloudStore::addRecord(const CloudRecord& record) {
  std::lock_guard lock(mutex_);
  insertRecord(record);
}

// Takes no lock itself: addRecord and settleClaim call it with mutex_ held.
void CloudStore::insertRecord(const CloudRecord& r) {
  connection_->run(
      "INSERT INTO kyld_records (rec_id, session_id, verdict, reasons, image_count, message_time, received_at,"
      " frame_source) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
      {r.recId, r.sessionId, r.passed ? "pass" : "fail", reasonsToJson(r.reasons), std::to_string(r.imageCount),
       std::to_string(r.messageTime), std::to_string(r.receivedAt), r.frameSource});
}

// The LEFT JOIN keeps a record whose session was already deleted (sessions and records are purged
// by different times); COALESCE then gives '' and 0 so text and number never meet NULL.
std::optional<CloudRecord> CloudStore::findRecord(const std::string& recId) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run(
      "SELECT r.rec_id, r.session_id, r.verdict, r.reasons, r.image_count, r.message_time, r.received_at,"
      " COALESCE(s.device_digest, ''), COALESCE(s.actions, 0), COALESCE(s.colours, ''), r.frame_source"
      " FROM kyld_records r LEFT JOIN kyld_sessions s ON s.session_id = r.session_id WHERE r.rec_id = $1",
      {recId});
  if (result.rows.empty()) return std::nullopt;
  const SqlRow& row = result.rows.front();
  CloudRecord record;
  record.recId = text(row, 0);
  record.sessionId = text(row, 1);
  // Any stored verdict other than "pass" reads as failed.
  record.passed = text(row, 2) == "pass";
  record.reasons = reasonsFromJson(text(row, 3));
  record.imageCount = number(row, 4);
  record.messageTime = number(row, 5);
  record.receivedAt = number(row, 6);
  record.deviceDigest = text(row, 7);
  record.actions = number(row, 8);
  record.colours = text(row, 9);
  record.frameSource = text(row, 10);
  return record;
}

void CloudStore::addLog(const std::string& logId, int64_t receivedAt, const std::string& body) {
  std::lock_guard lock(mutex_);
  connection_->run("INSERT INTO kyld_logs (log_id, received_at, body) VALUES ($1, $2, $3)",
                   {logId, std::to_string(receivedAt), body});
}

// The table name is joined into the SQL; it is called only with the two fixed names below.
int64_t CloudStore::count(const std::string& table) {
  std::lock_guard lock(mutex_);
  SqlResult result = connection_->run("SELECT COUNT(*) FROM " + table);
  return result.rows.empty() ? 0 : number(result.rows.front(), 0);
}

int64_t CloudStore::countRecords() { return count("kyld_records"); }
int64_t CloudStore::countLogs() { return count("kyld_logs"); }
