// What the cloud's endpoints do, apart from HTTP: each call takes the request's form fields
// (absent fields as nothing) and the client's address and answers a status and JSON body.
//
// Codes: "0000" success; "1001" missing or oversized field; "1002" unknown token; "1003" token
// expired; "1004" token already used; "1005" message could not be read (every failure to
// decode, decipher or parse alike); "1006" too many failures, paused; "1007" unknown
// record; "1008" no verification message awaits a session video under this token; "1009"
// internal error; "1011" busy, not taken now: try again after the reply's Retry-After (HTTP 503
// when the video queue is full, 429 when the client already has its share of videos in flight).
//
// With `requireVideo` a verification message alone never passes: its record says the session
// video has not arrived, and the session keeps its key until the video comes (once) or the
// token expires. The video's verdict then joins the message's in the same record.
#pragma once

#include "CloudKeys.h"
#include "CloudMetrics.h"
#include "CloudStore.h"
#include "FairGate.h"
#include "FailureLimiter.h"
#include "Judgement.h"
#include "SessionVideoReader.h"
#include "VideoChecks.h"
#include "SessionIssuer.h"
#include "UploadParser.h"
#include "VideoQueue.h"
#include "VideoWorkerPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct CloudSettings {
  IssuePolicy issue;
  JudgementPolicy judgement;
  UploadLimits upload;
  FailureLimiter::Rule failures;
  // Log records a client address may push: 60 a minute, then a minute's pause.
  FailureLimiter::Rule pushes{60, 60, 60};
  // This server instance's name in its claims and heartbeats (empty: a random one). A claim
  // is given again to the device's retry only when its instance wrote no heartbeat for
  // `instanceGoneSeconds`: it is gone (InstanceHeartbeat beats every `heartbeatSeconds`).
  std::string instanceId;
  int64_t heartbeatSeconds = 5;
  int64_t instanceGoneSeconds = 30;
  // Sessions, records and log records are deleted after this long.
  int64_t retentionSeconds = 30 * 86400;
  size_t maxInitBytes = 16u << 10;
  size_t maxTokenBytes = 1024;
  size_t maxVerifyMsgBytes = 48u << 20;
  size_t maxLogBytes = 256u << 10;
  size_t maxSessionVideoBytes = 40u << 20;  // Base64 of the sealed movie (within the request limit)
  size_t maxTimelineBytes = 64u << 10;
  bool requireVideo = false;
  VideoRule video;
  SessionVideoLimits videoLimits;
  // Videos are judged apart from messages, so that no message or token waits behind them: this
  // many at a time (0: half the cores, at least one), a few more admitted to wait, and a few in
  // flight from one client address.
  VideoQueue::Limits videoQueue{0, 4, 2};
  // Session videos are decoded and reduced to features in worker processes, never in this one.
  VideoWorkerSettings videoWorkers;
};

struct CloudReply {
  int status = 200;
  std::string json;
  int retryAfterSeconds = 0;  // above 0: the client may try again after this long (Retry-After)
};

using Field = std::optional<std::string>;

class CloudService {
 public:
  using Clock = std::function<int64_t()>;           // seconds since 1970
  using Logger = std::function<void(const std::string&)>;

  CloudService(CloudKeys keys, CloudStore& store, CloudSettings settings, Clock clock = {}, Logger logger = {});

  CloudReply init(const Field& initMsg, const std::string& client);
  CloudReply upload(const Field& token, const Field& verifyMsg, const std::string& client);
  CloudReply push(const Field& req, const std::string& client);
  CloudReply result(const Field& recId);
  // A place in the video queue for a video from `client`, taken before its body is read; or
  // nothing, with the "1011" answer to give in `refusal`.
  std::optional<VideoQueue::Place> admitVideo(const std::string& client, CloudReply& refusal);
  // Judges the video in its place once its turn comes.
  CloudReply sessionVideo(VideoQueue::Place place, const Field& token, const Field& video, const Field& timeline,
                          const std::string& client);
  // The same, taking the place first.
  CloudReply sessionVideo(const Field& token, const Field& video, const Field& timeline, const std::string& client);

  // Takes a new key set for the messages that arrive from now on; sessions already issued
  // keep the shared keys they were given.
  void replaceKeys(CloudKeys keys);

  CloudStore& store() { return store_; }
  CloudMetrics& metrics() { return metrics_; }
  VideoQueue& videoQueue() { return videoQueue_; }
  // Whether the database answers.
  bool ready();
  // Writes this instance's heartbeat (also done once on construction); run it every
  // `heartbeatSeconds` (InstanceHeartbeat). A database error is logged, never thrown.
  void heartbeat();
  const std::string& instanceId() const { return instanceId_; }
  size_t pausedSubjects();
  // Forgets expired sessions' keys and deletes what is older than the retention; run it now and
  // then (kyld-cloud does every minute).
  void purge();

 private:
  CloudReply guarded(const char* endpoint, const std::function<CloudReply()>& work);
  CloudReply failure(const std::string& subject, const char* code, int64_t now);
  // Judges in the judging gate; when the video is required, `imageThumbnails` receives those
  // of the images that passed.
  Verdict judgeMessage(const CloudSession& session, const VerifyEvidence& evidence, std::string& imageThumbnails);
  // Judges, settles this instance's claim on `token` with the record and counts a failed
  // verdict against the client; the record's id, or nothing when the claim was given to
  // another instance meanwhile (this one having been taken for gone).
  std::optional<std::string> judgeAndStore(const std::string& token, const CloudSession& session,
                                           const VerifyEvidence& evidence, int64_t now,
                                           const std::string& clientSubject);
  // Judges a claimed session's video into its record; the reasons it adds.
  std::vector<std::string> judgeVideo(const CloudSession& session, const std::string& sealedVideo,
                                      const std::string& sealedTimeline);
  // The record of a session with the video's reasons joined to the message's.
  void joinVideoVerdict(const CloudSession& session, const std::vector<std::string>& videoReasons, int64_t now,
                        const std::string& clientSubject);

  std::shared_ptr<const CloudKeys> currentKeys() const;

  mutable std::mutex keysMutex_;
  std::shared_ptr<const CloudKeys> keys_;
  CloudStore& store_;
  CloudSettings settings_;
  std::string instanceId_;
  SessionIssuer issuer_;
  FailureLimiter limiter_;
  FailureLimiter pushLimiter_;
  Clock clock_;
  Logger logger_;
  CloudMetrics metrics_;
  // Judging is CPU-bound (JPEG decoding, face detection): at most one judgement per core runs
  // at a time, in arrival order, so concurrent uploads finish one after another instead of all
  // late together.
  FairGate judgeGate_;
  // Videos take seconds each: their own few slots, so messages never queue behind them.
  VideoQueue videoQueue_;
  // Where movies are decoded: processes that hold none of this one's keys.
  VideoWorkerPool videoWorkers_;
};
