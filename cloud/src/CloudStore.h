// The cloud's durable state: issued sessions, judged verification records and received log
// records. The same schema and statements serve SQLite and PostgreSQL. Thread-safe.
#pragma once

#include "FailureLimiter.h"
#include "SqlConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CloudSession {
  std::string token;         // the enciphered token as handed out (primary key)
  std::string sessionId;     // the token's random fourth field
  std::string shareKey;      // the 16-character key agreed at initialisation
  std::string deviceDigest;  // lowercase hex MD5 of the device identifier
  int64_t actions = 0;       // the action list carried by the token
  std::string colours;       // the colour sequence digits, "" when none
  int64_t createdAt = 0;     // seconds since 1970
  int64_t expiresAt = 0;     // seconds since 1970
  // "issued"; "claimed" while an upload is read and judged; then "used", or "awaiting video" and
  // "video claimed" before "used" when the cloud requires the session video.
  std::string state;
  // Thumbnails of the verification message's best face images, kept while the video is awaited.
  std::string imageThumbnails;
};

struct CloudRecord {
  std::string recId;
  std::string sessionId;
  bool passed = false;
  std::vector<std::string> reasons;
  int64_t imageCount = 0;
  int64_t messageTime = 0;  // the message's own "currentTime"
  int64_t receivedAt = 0;
  // Where the message says its frames came from, as a JSON object (FrameSourcePolicy.h); "" for
  // records stored before the cloud kept it.
  std::string frameSource;
  // Of the session judged, read with the record (not stored with it).
  std::string deviceDigest;
  int64_t actions = 0;
  std::string colours;
};

// Also the failure limiter's ledger, so that instances sharing the database share their counts.
class CloudStore final : public FailureLedger {
 public:
  explicit CloudStore(std::unique_ptr<SqlConnection> connection);

  std::string backend() const;
  void addSession(const CloudSession& session);
  std::optional<CloudSession> findSession(const std::string& token);
  // Records that server instance `instance` is alive at `now` (its heartbeat).
  void beat(const std::string& instance, int64_t now);
  // Moves an issued session to "claimed" by `instance`; true only for the one caller that did
  // it, so a token is read once even when several servers share the database. A claim is
  // given again (so the device's retry is served) only when its instance is known to be gone:
  // no heartbeat of it since `goneBefore`, and the claim itself older than that; never because
  // its judgement takes long. A claim made before claims named their instance counts as one
  // of a gone instance.
  bool claimSession(const std::string& token, const std::string& instance, int64_t now, int64_t goneBefore);

  // What becomes of a claimed session once its message was read: its record (none when the
  // message was unreadable), and whether the session now awaits its video (keeping its key and
  // these thumbnails) or is used for good (its key forgotten).
  struct Settlement {
    std::optional<CloudRecord> record;
    bool awaitVideo = false;
    std::string imageThumbnails;
  };
  // Stores the settlement of `instance`'s claim on `token`, all of it or nothing: false, with
  // nothing stored, when the claim is no longer that instance's (it was given again after the
  // instance was taken for gone), so a token never gets two records.
  bool settleClaim(const std::string& token, const std::string& instance, const Settlement& settlement);
  // A session whose video was judged: "used" for good, its key forgotten.
  void finishSession(const std::string& token);
  // Moves a session awaiting its video to "video claimed"; true only for the one caller that did.
  bool claimVideo(const std::string& token);
  std::optional<CloudRecord> findRecordOfSession(const std::string& sessionId);
  void updateVerdict(const std::string& recId, bool passed, const std::vector<std::string>& reasons);

  struct Purged {
    int64_t keys = 0, sessions = 0, records = 0, logs = 0;
  };
  // Forgets the keys of expired sessions, and deletes sessions, records and log records older
  // than `retention` seconds, and the heartbeats of instances silent for a day (longer than any
  // token lives, so no claim of theirs can still be retried).
  Purged purge(int64_t now, int64_t retention);
  void addRecord(const CloudRecord& record);
  std::optional<CloudRecord> findRecord(const std::string& recId);
  void addLog(const std::string& logId, int64_t receivedAt, const std::string& body);
  void addFailure(const std::string& subject, int64_t at) override;
  int64_t countFailuresSince(const std::string& subject, int64_t since) override;
  void clearFailures(const std::string& subject) override;
  void pause(const std::string& subject, int64_t until) override;
  int64_t pausedUntil(const std::string& subject) override;
  size_t pausedSubjects(int64_t now) override;

  // Throws SqlError when the database does not answer.
  void ping();
  int64_t countRecords();
  int64_t countLogs();

 private:
  void createSchema();
  void addColumnIfMissing(bool postgres, const std::string& table, const std::string& column,
                          const std::string& definition);
  // Runs `work` in one transaction (SQLite takes its write lock at once); rolls back when it
  // throws or answers false. The caller holds mutex_.
  bool inTransaction(const std::function<bool()>& work);
  // The caller holds mutex_.
  void insertRecord(const CloudRecord& record);
  int64_t count(const std::string& table);

  std::mutex mutex_;
  std::unique_ptr<SqlConnection> connection_;
};
