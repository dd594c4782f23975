#include "CloudService.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <iostream>
#include <memory>

#include "CloudCodec.h"
#include "FrameSourcePolicy.h"
#include "ImageCheck.h"
#include "utils/Sha256.h"

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

struct Code {
  const char* code;
  int status;
  const char* message;
};

const Code kCodes[] = {
    {"0000", 200, "ok"},
    {"1001", 400, "missing or oversized field"},
    {"1002", 404, "unknown token"},
    {"1003", 410, "token expired"},
    {"1004", 409, "token already used"},
    {"1005", 400, "message could not be read"},
    {"1006", 429, "too many failures, try again later"},
    {"1007", 404, "unknown record"},
    {"1008", 409, "no verification message awaits a video"},
    {"1009", 500, "internal error"},
};

const Code& codeOf(const std::string& code) {
  for (const auto& c : kCodes) {
    if (code == c.code) return c;
  }
  return kCodes[9];
}

std::string print(cJSON* object) {
  char* text = cJSON_PrintUnformatted(object);
  std::string json = text ? text : "{}";
  cJSON_free(text);
  return json;
}

// An answer with "code" and "msg", and the members `fill` adds.
CloudReply reply(const std::string& code, const std::function<void(cJSON*)>& fill = {}) {
  const Code& c = codeOf(code);
  JsonPtr object(cJSON_CreateObject(), cJSON_Delete);
  cJSON_AddStringToObject(object.get(), "code", c.code);
  cJSON_AddStringToObject(object.get(), "msg", c.message);
  if (fill) fill(object.get());
  return {c.status, print(object.get())};
}

bool fits(const Field& field, size_t maxBytes) { return field && !field->empty() && field->size() <= maxBytes; }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A verdict's reasons for the log, the one place besides the record that has them in full (the
// metrics count the checks only).
std::string joinedReasons(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
}

constexpr const char* kAllPassed = "all checks passed";
constexpr const char* kVideoAwaited = "video: the session video has not arrived";

std::string formatMeasure(const char* name, double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %.*f", name, decimals, value);
  return text;
}

// Videos are judged one after another in seconds each: a retry sooner would find the queue as full.
constexpr int kVideoRetrySeconds = 10;

CloudReply videoRefusal(VideoQueue::Refusal refusal) {
  const bool full = refusal == VideoQueue::Refusal::Full;
  JsonPtr object(cJSON_CreateObject(), cJSON_Delete);
  cJSON_AddStringToObject(object.get(), "code", "1011");
  cJSON_AddStringToObject(object.get(), "msg", full ? "video queue full, try again later"
                                                    : "too many videos in flight from this address, try again later");
  return {full ? 503 : 429, print(object.get()), kVideoRetrySeconds};
}

size_t videoSlots(size_t asked) {
  // Half the cores by default: the other half stays free for the messages' judging.
  return asked > 0 ? asked : std::max(1u, std::thread::hardware_concurrency() / 2);
}

VideoQueue::Limits withSlots(VideoQueue::Limits limits) {
  limits.slots = videoSlots(limits.slots);
  return limits;
}

int64_t systemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

CloudService::CloudService(CloudKeys keys, CloudStore& store, CloudSettings settings, Clock clock, Logger logger)
    : keys_(std::make_shared<const CloudKeys>(std::move(keys))),
      store_(store),
      settings_(settings),
      instanceId_(settings.instanceId.empty() ? randomAlphanumeric(16) : settings.instanceId),
      issuer_(settings.issue),
      // Counted in the database: every instance that shares it pauses the same clients.
      limiter_(settings.failures, std::shared_ptr<FailureLedger>(std::shared_ptr<void>(), &store), "failures:"),
      pushLimiter_(settings.pushes, std::shared_ptr<FailureLedger>(std::shared_ptr<void>(), &store), "pushes:"),
      clock_(clock ? std::move(clock) : Clock(systemSeconds)),
      logger_(logger ? std::move(logger) : Logger([](const std::string& line) { std::cerr << line << '\n'; })),
      judgeGate_(std::max(1u, std::thread::hardware_concurrency())),
      videoQueue_(withSlots(settings.videoQueue)),
      videoWorkers_(settings.videoWorkers, [this](const std::string& line) { logger_(line); }) {
  // Alive from the start: a claim is never made by an instance that has no heartbeat yet.
  store_.beat(instanceId_, clock_());
}

void CloudService::heartbeat() {
  guarded("heartbeat", [&] {
    store_.beat(instanceId_, clock_());
    return reply("0000");
  });
}

std::shared_ptr<const CloudKeys> CloudService::currentKeys() const {
  std::lock_guard lock(keysMutex_);
  return keys_;
}

void CloudService::replaceKeys(CloudKeys keys) {
  auto replacement = std::make_shared<const CloudKeys>(std::move(keys));
  std::lock_guard lock(keysMutex_);
  keys_ = std::move(replacement);
}

CloudReply CloudService::guarded(const char* endpoint, const std::function<CloudReply()>& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    // Only the first line: database errors may quote the values of the failed statement.
    logger_(std::string(endpoint) + ": internal error: " + firstLine(error.what()));
    return reply("1009");
  }
}

CloudReply CloudService::failure(const std::string& subject, const char* code, int64_t now) {
  limiter_.recordFailure(subject, now);
  return reply(code);
}

CloudReply CloudService::init(const Field& initMsg, const std::string& client) {
  return guarded("init", [&] {
    int64_t now = clock_();
    // Failures count against the client's address only: the device id in a message is the
    // sender's claim, and counting against it would let anyone pause someone else's device.
    std::string clientSubject = "addr:" + client;
    if (!limiter_.allowed(clientSubject, now)) return reply("1006");
    if (!fits(initMsg, settings_.maxInitBytes)) return failure(clientSubject, "1001", now);
    InitReading reading = issuer_.issue(*currentKeys(), *initMsg, now);
    if (!reading.session) {
      logger_("init: refused an unreadable initialisation message");
      return failure(clientSubject, "1005", now);
    }
    const CloudSession& session = *reading.session;
    store_.addSession(session);
    logger_("init: issued session " + session.sessionId.substr(0, 6) + "... actions " + std::to_string(session.actions));
    return reply("0000", [&](cJSON* o) {
      cJSON_AddStringToObject(o, "token", session.token.c_str());
      cJSON_AddNumberToObject(o, "expireTime", static_cast<double>(session.expiresAt));
      cJSON_AddNumberToObject(o, "livingType", static_cast<double>(session.actions));
      // The host's server keeps it to match the verdict to the session it started.
      cJSON_AddStringToObject(o, "sessionId", session.sessionId.c_str());
    });
  });
}

CloudReply CloudService::upload(const Field& token, const Field& verifyMsg, const std::string& client) {
  return guarded("upload", [&] {
    int64_t now = clock_();
    std::string clientSubject = "addr:" + client;
    if (!limiter_.allowed(clientSubject, now)) return reply("1006");
    if (!fits(token, settings_.maxTokenBytes) || !fits(verifyMsg, settings_.maxVerifyMsgBytes)) {
      return failure(clientSubject, "1001", now);
    }
    auto session = store_.findSession(*token);
    if (!session) return failure(clientSubject, "1002", now);
    if (now > session->expiresAt) return failure(clientSubject, "1003", now);
    // Claimed before reading: a token buys exactly one attempt, successful or not, so no one
    // can try several messages against one key. Only a claim whose instance is known to be gone
    // (silent for instanceGoneSeconds) is given again; a slow judgement keeps its claim.
    if (!store_.claimSession(*token, instanceId_, now, now - settings_.instanceGoneSeconds)) {
      return failure(clientSubject, "1004", now);
    }
    auto evidence = readVerifyMessage(*verifyMsg, session->shareKey, currentKeys()->fixedIv(), settings_.upload);
    if (!evidence) {
      store_.settleClaim(*token, instanceId_, {});
      logger_("upload: unreadable message for session " + session->sessionId.substr(0, 6) + "...");
      return failure(clientSubject, "1005", now);
    }
    std::optional<std::string> recId = judgeAndStore(*token, *session, *evidence, now, clientSubject);
    if (!recId) return reply("1004");
    // The verdict goes to the host's server through the result endpoint, not to the device.
    return reply("0000", [&](cJSON* o) { cJSON_AddStringToObject(o, "recID", recId->c_str()); });
  });
}

Verdict CloudService::judgeMessage(const CloudSession& session, const VerifyEvidence& evidence,
                                   std::string& imageThumbnails) {
  GatePass pass(judgeGate_);
  const auto started = std::chrono::steady_clock::now();
  // The best face images as the movie shows them, to find among its frames later: made of
  // the images that passed, from the pixels the judgement decoded, so that a refused image
  // (of any size, or none readable) is never decoded for them.
  std::vector<std::vector<uint8_t>> thumbnails;
  auto keepThumbnail = [&](size_t, const DecodedImage& image) {
    thumbnails.push_back(movieThumbnailOfImage(image.rgb.data(), image.width, image.height));
  };
  Verdict verdict = settings_.requireVideo ? judgeEvidence(session, evidence, settings_.judgement, keepThumbnail)
                                           : judgeEvidence(session, evidence, settings_.judgement);
  if (settings_.requireVideo) imageThumbnails = thumbnailsToText(thumbnails);
  metrics_.observeJudgement(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return verdict;
}

std::optional<std::string> CloudService::judgeAndStore(const std::string& token, const CloudSession& session,
                                                       const VerifyEvidence& evidence, int64_t now,
                                                       const std::string& clientSubject) {
  std::string thumbnails;
  Verdict verdict = judgeMessage(session, evidence, thumbnails);
  const bool messagePassed = verdict.passed;
  if (settings_.requireVideo) {
    // Not a pass before the video has been judged too.
    if (verdict.passed) verdict.reasons.clear();
    verdict.reasons.push_back(kVideoAwaited);
    verdict.passed = false;
  }
  CloudRecord record;
  record.recId = randomAlphanumeric(32);
  record.sessionId = session.sessionId;
  record.passed = verdict.passed;
  record.reasons = verdict.reasons;
  record.imageCount = static_cast<int64_t>(evidence.images.size());
  record.messageTime = evidence.currentTime;
  record.receivedAt = now;
  record.frameSource = frameSourceRecord(evidence.frameOrigin);
  if (!store_.settleClaim(token, instanceId_, {record, settings_.requireVideo, thumbnails})) {
    logger_("upload: session " + session.sessionId.substr(0, 6) +
            "... was given to another instance while judged here (this one was taken for gone); verdict dropped");
    return std::nullopt;
  }
  if (!settings_.requireVideo) metrics_.countVerdict(verdict.passed, verdict.reasons);
  if (!messagePassed) limiter_.recordFailure(clientSubject, now);
  // Record ids are credentials of a sort (they buy a verdict): the log names the session only.
  logger_("upload: session " + session.sessionId.substr(0, 6) + "... judged " + (verdict.passed ? "pass" : "fail") +
          (verdict.passed ? "" : ": " + joinedReasons(verdict.reasons)));
  return record.recId;
}

std::optional<VideoQueue::Place> CloudService::admitVideo(const std::string& client, CloudReply& refusal) {
  VideoQueue::Refusal why = VideoQueue::Refusal::None;
  std::optional<VideoQueue::Place> place = videoQueue_.admit(client, why);
  if (!place) {
    refusal = videoRefusal(why);
    logger_(why == VideoQueue::Refusal::Full ? "video: refused, the queue is full"
                                             : "video: refused, the address has its share of videos in flight");
  }
  return place;
}

CloudReply CloudService::sessionVideo(const Field& token, const Field& video, const Field& timeline,
                                      const std::string& client) {
  CloudReply refusal;
  std::optional<VideoQueue::Place> place = admitVideo(client, refusal);
  if (!place) return refusal;
  return sessionVideo(std::move(*place), token, video, timeline, client);
}

CloudReply CloudService::sessionVideo(VideoQueue::Place place, const Field& token, const Field& video,
                                      const Field& timeline, const std::string& client) {
  return guarded("video", [&] {
    int64_t now = clock_();
    std::string clientSubject = "addr:" + client;
    if (!limiter_.allowed(clientSubject, now)) return reply("1006");
    if (!fits(token, settings_.maxTokenBytes) || !fits(video, settings_.maxSessionVideoBytes) ||
        !fits(timeline, settings_.maxTimelineBytes)) {
      return failure(clientSubject, "1001", now);
    }
    auto session = store_.findSession(*token);
    if (!session) return failure(clientSubject, "1002", now);
    if (now > session->expiresAt) return failure(clientSubject, "1003", now);
    // Once, after the session's message: a second video, or one without a message, is refused.
    if (!store_.claimVideo(*token)) return failure(clientSubject, "1008", now);
    std::vector<std::string> reasons;
    {
      // The place is given back as soon as the video is judged, before the record is written.
      VideoQueue::Place judging = std::move(place);
      judging.waitTurn();
      const auto started = std::chrono::steady_clock::now();
      reasons = judgeVideo(*session, *video, *timeline);
      metrics_.observeJudgement(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    joinVideoVerdict(*session, reasons, now, clientSubject);
    store_.finishSession(*token);
    const bool unreadable = !reasons.empty() && reasons.front().rfind("video: ", 0) == 0;
    return reply(unreadable ? "1005" : "0000");
  });
}

std::vector<std::string> CloudService::judgeVideo(const CloudSession& session, const std::string& sealedVideo,
                                                  const std::string& sealedTimeline) {
  const std::string iv = currentKeys()->fixedIv();
  auto open = [&](const std::string& sealed) -> std::optional<std::vector<uint8_t>> {
    auto cipher = strictBase64Decode(sealed);
    return cipher ? decipher(session.shareKey, iv, *cipher) : std::nullopt;
  };
  std::optional<std::vector<uint8_t>> clearTimeline = open(sealedTimeline);
  if (!clearTimeline) return {"video: the timeline is not sealed with this session's key"};
  std::string error;
  std::optional<SessionTimeline> timeline = readSessionTimeline(*clearTimeline, session.token, session.colours, error);
  if (!timeline) return {"video: " + error};
  std::optional<SessionVideo> decoded;
  {
    std::optional<std::vector<uint8_t>> movie = open(sealedVideo);
    if (!movie) return {"video: the video is not sealed with this session's key"};
    if (sha256Hex(movie->data(), movie->size()) != timeline->videoDigest) {
      return {"video: the video is not the one its timeline was sealed with (changed or cut short)"};
    }
    decoded = videoWorkers_.read(*movie, settings_.videoLimits, error);
  }
  if (!decoded) return {"video: " + error};
  std::vector<std::string> reasons = judgeSessionVideo(*decoded, *timeline, session.actions, settings_.video);
  if (std::optional<std::vector<std::vector<uint8_t>>> thumbnails = thumbnailsFromText(session.imageThumbnails)) {
    for (std::string& reason : checkBestImagesInVideo(*decoded, *thumbnails)) reasons.push_back(std::move(reason));
  } else {
    reasons.push_back("images: the best face images were not kept for the video");
  }
  const VideoMeasures m = measureSessionVideo(*decoded, *timeline, session.actions);
  logger_("video: session " + session.sessionId.substr(0, 6) + "... " + std::to_string(decoded->frames.size()) +
          " frames; " + formatMeasure("faces", m.faceShare) + ", " + formatMeasure("colour", m.colourFollowing) +
          ", " + formatMeasure("hues", m.hueMatches) + ", " + formatMeasure("background", m.backgroundFollowing) +
          ", " + formatMeasure("sides lit", m.sidesLit) + ", " + formatMeasure("parallax", m.parallax, 3) + ", " +
          formatMeasure("jaw", m.jawFollowing) + ", " + formatMeasure("longest gap ms", m.longestGapMs) + ", " +
          formatMeasure("flash shift ms", m.flashShiftMs, 0) + ", " + formatMeasure("grain", m.grain) + ", " +
          formatMeasure("repeated", m.repeatedShare));
  return reasons;
}

void CloudService::joinVideoVerdict(const CloudSession& session, const std::vector<std::string>& videoReasons,
                                    int64_t now, const std::string& clientSubject) {
  std::optional<CloudRecord> record = store_.findRecordOfSession(session.sessionId);
  if (!record) return;
  std::vector<std::string> reasons;
  for (const std::string& reason : record->reasons) {
    if (reason != kVideoAwaited && reason != kAllPassed) reasons.push_back(reason);
  }
  const bool messagePassed = reasons.empty();
  reasons.insert(reasons.end(), videoReasons.begin(), videoReasons.end());
  const bool passed = reasons.empty();
  if (passed) reasons.push_back(kAllPassed);
  store_.updateVerdict(record->recId, passed, reasons);
  metrics_.countVerdict(passed, reasons);
  // The message's own failure was counted when it arrived.
  if (messagePassed && !passed) limiter_.recordFailure(clientSubject, now);
  logger_("video: session " + session.sessionId.substr(0, 6) + "... judged " + (passed ? "pass" : "fail") +
          (passed ? "" : ": " + joinedReasons(reasons)));
}

CloudReply CloudService::push(const Field& req, const std::string& client) {
  return guarded("push", [&] {
    int64_t now = clock_();
    std::string subject = "addr:" + client;
    if (!limiter_.allowed(subject, now) || !pushLimiter_.allowed(subject, now)) return reply("1006");
    // Every push counts, stored or not: a flood of valid records fills the database as surely.
    pushLimiter_.recordFailure(subject, now);
    if (!fits(req, settings_.maxLogBytes)) return failure(subject, "1001", now);
    auto cipher = strictBase64Decode(*req);
    const auto keys = currentKeys();
    auto clear = cipher ? decipher(keys->logKey(), keys->logIv(), *cipher) : std::nullopt;
    JsonPtr json(clear ? cJSON_ParseWithLength(reinterpret_cast<const char*>(clear->data()), clear->size()) : nullptr,
                 cJSON_Delete);
    if (!cJSON_IsObject(json.get())) return failure(subject, "1005", now);
    std::string logId = randomAlphanumeric(24);
    store_.addLog(logId, now, print(json.get()));
    logger_("push: stored a log record");
    return reply("0000");
  });
}

CloudReply CloudService::result(const Field& recId) {
  return guarded("result", [&] {
    if (!fits(recId, 64)) return reply("1001");
    auto record = store_.findRecord(*recId);
    if (!record) return reply("1007");
    // What was judged, so the host's server can tell the record belongs to the session it
    // started (its session, its device) and that the actions are the ones it asked for.
    return reply("0000", [&](cJSON* o) {
      cJSON_AddStringToObject(o, "recID", record->recId.c_str());
      cJSON_AddStringToObject(o, "verdict", record->passed ? "pass" : "fail");
      cJSON* reasons = cJSON_AddArrayToObject(o, "reasons");
      for (const auto& reason : record->reasons) cJSON_AddItemToArray(reasons, cJSON_CreateString(reason.c_str()));
      cJSON_AddNumberToObject(o, "imageCount", static_cast<double>(record->imageCount));
      cJSON_AddNumberToObject(o, "currentTime", static_cast<double>(record->messageTime));
      cJSON_AddNumberToObject(o, "receivedAt", static_cast<double>(record->receivedAt));
      cJSON_AddStringToObject(o, "sessionId", record->sessionId.c_str());
      cJSON_AddStringToObject(o, "deviceDigest", record->deviceDigest.c_str());
      cJSON_AddNumberToObject(o, "livingType", static_cast<double>(record->actions));
      cJSON_AddStringToObject(o, "colours", record->colours.c_str());
      // Where the frames came from, as the message said (records from before: nothing).
      if (cJSON* source = cJSON_Parse(record->frameSource.c_str())) cJSON_AddItemToObject(o, "frameSource", source);
    });
  });
}

bool CloudService::ready() {
  try {
    store_.ping();
    return true;
  } catch (const std::exception& error) {
    logger_(std::string("readyz: the database does not answer: ") + firstLine(error.what()));
    return false;
  }
}

size_t CloudService::pausedSubjects() {
  const int64_t now = clock_();
  return limiter_.pausedSubjects(now);  // the ledger's count, both limiters' subjects together
}

void CloudService::purge() {
  guarded("purge", [&] {
    const CloudStore::Purged purged = store_.purge(clock_(), settings_.retentionSeconds);
    if (purged.keys + purged.sessions + purged.records + purged.logs > 0) {
      logger_("purge: forgot " + std::to_string(purged.keys) + " expired keys, deleted " +
              std::to_string(purged.sessions) + " sessions, " + std::to_string(purged.records) + " records, " +
              std::to_string(purged.logs) + " log records");
    }
    return reply("0000");
  });
}
