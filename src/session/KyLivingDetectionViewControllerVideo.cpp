// The session video as evidence: when the colour flash showed each colour, counted on the
// movie's own clock, and the upload of the movie with that timeline after a passed session,
// both sealed with the session's shared key so that only the cloud that issued the token
// reads them and nobody can swap in another session's.
#include <kylivingdetection/KyLivingConfig.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingProtocol.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "KyDetectionScreen.h"
#include "KyLivingDetectionViewController.h"
#include "livingdetect/LDTColorfulDetection.h"
#include "platform/dispatch/KyConcurrentQueue.h"
#include "platform/ui/KyMainLoop.h"
#include "utils/ImageUtil.h"
#include "utils/KyLDCommUtil.h"
#include "utils/KyLivingHttpClient.h"
#include "utils/LDTLog.h"
#include "utils/Sha256.h"

namespace {

// The session flash: as the colour check's flash, 300 ms a colour after half a second at full
// brightness; the frames of the last colour's end are recorded before the movie stops.
constexpr int64_t kFlashLeadMs = 500;
constexpr int64_t kFlashColorMs = 300;
constexpr int64_t kFlashTailMs = 400;

// A frame's capture time is trusted as the movie's clock when it reads as this machine's
// wall clock; a host's source on a clock of its own is placed by the time it arrived.
constexpr int64_t kCaptureClockTolerance = 10000;

std::optional<std::string> jsonCode(const cJSON* answer) {
  const cJSON* code = cJSON_GetObjectItemCaseSensitive(answer, "code");
  if (cJSON_IsString(code) && code->valuestring != nullptr) return std::string(code->valuestring);
  return std::nullopt;
}

}  // namespace

int64_t KyLivingDetectionViewController::plausibleCaptureTime(int64_t frameTimestampMs) {
  const int64_t wall = KyLDCommUtil::getCurrentTimeToMilliSecond();
  return std::llabs(wall - frameTimestampMs) <= kCaptureClockTolerance ? frameTimestampMs : wall;
}

void KyLivingDetectionViewController::markFlashColor(int32_t position) {
  if (!recordsSession()) return;
  std::lock_guard<std::mutex> lock(_timelineMutex);
  // A colour check that starts its flash again replaces the earlier, unfinished one: the cloud
  // takes the timeline's flash as the token's colours once each, in order.
  if (position == 0) _flashMarks.clear();
  _flashMarks.emplace_back(KyLDCommUtil::getCurrentTimeToMilliSecond(), position);
}

void KyLivingDetectionViewController::markFlashEnd() {
  if (!recordsSession()) return;
  std::lock_guard<std::mutex> lock(_timelineMutex);
  _flashEndMs = KyLDCommUtil::getCurrentTimeToMilliSecond();
}

bool KyLivingDetectionViewController::sessionFlashes() const {
  return KyLivingConfig::shareInstance()->GetIsUploadSessionVideo() && !holdsColorCheck();
}

void KyLivingDetectionViewController::startSessionFlashOnce() {
  if (_sessionFlashStarted.exchange(true)) return;
  std::vector<std::string> colors = LDTColorfulDetection::shareInstance()->shownColorTexts();
  if (colors.empty()) {
    std::lock_guard<std::mutex> lock(_sessionFlashMutex);
    _sessionFlashDone = true;
    return;
  }
  auto controller = self();
  KyConcurrentQueue::shared().async(
      [controller, colors = std::move(colors)]() mutable { controller->runSessionFlash(std::move(colors)); });
}

// The colour flash's timing without its sampler: the detectors of the actions go on meanwhile.
void KyLivingDetectionViewController::runSessionFlash(std::vector<std::string> colors) {
  std::weak_ptr<KyDetectionScreen> screen = _screen;
  KyMainLoop::shared().post([screen] {
    if (auto shown = screen.lock()) shown->setBrightness(1.0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kFlashLeadMs));
  for (size_t position = 0; position < colors.size(); ++position) {
    const KyColor color = ImageUtil::colorWithColorString(colors[position]);
    KyMainLoop::shared().post([screen, color] {
      if (auto shown = screen.lock()) shown->showFlashColor(color);
    });
    markFlashColor(static_cast<int32_t>(position));
    std::this_thread::sleep_for(std::chrono::milliseconds(kFlashColorMs));
  }
  const double savedBrightness = _screenLightValue;
  KyMainLoop::shared().post([screen, savedBrightness] {
    if (auto shown = screen.lock()) shown->restoreAfterColorFlash(savedBrightness);
  });
  markFlashEnd();
  std::this_thread::sleep_for(std::chrono::milliseconds(kFlashTailMs));
  {
    std::lock_guard<std::mutex> lock(_sessionFlashMutex);
    _sessionFlashDone = true;
  }
  _sessionFlashEnded.notify_all();
}

void KyLivingDetectionViewController::waitForSessionFlash() {
  if (!_sessionFlashStarted) return;
  std::unique_lock<std::mutex> lock(_sessionFlashMutex);
  _sessionFlashEnded.wait_for(lock, std::chrono::seconds(10), [this] { return _sessionFlashDone; });
}

// {"token", "video" (the movie's SHA-256), "marks": [{"ms", "position"}...], "flashEnd",
// "sessionEnd"}, milliseconds from the movie's first frame. The digest ties the movie to the
// timeline: the sealing alone would let a changed cipher block through as a damaged picture.
std::string KyLivingDetectionViewController::sessionTimelineJson(const std::string& videoDigest,
                                                                 int64_t sessionEndMs) const {
  const int64_t start = _recordStartMs;
  cJSON* timeline = cJSON_CreateObject();
  cJSON_AddStringToObject(timeline, "token", _token.c_str());
  cJSON_AddStringToObject(timeline, "video", videoDigest.c_str());
  cJSON* marks = cJSON_AddArrayToObject(timeline, "marks");
  {
    std::lock_guard<std::mutex> lock(_timelineMutex);
    for (const auto& [at, position] : _flashMarks) {
      cJSON* mark = cJSON_CreateObject();
      cJSON_AddNumberToObject(mark, "ms", static_cast<double>(at - start));
      cJSON_AddNumberToObject(mark, "position", position);
      cJSON_AddItemToArray(marks, mark);
    }
    cJSON_AddNumberToObject(timeline, "flashEnd", static_cast<double>(_flashEndMs > 0 ? _flashEndMs - start : 0));
  }
  cJSON_AddNumberToObject(timeline, "sessionEnd", static_cast<double>(sessionEndMs - start));
  char* printed = cJSON_PrintUnformatted(timeline);
  std::string text = printed != nullptr ? printed : "{}";
  cJSON_free(printed);
  cJSON_Delete(timeline);
  return text;
}

// Called once the movie is finished. What the cloud answers is only logged: the session's
// result is the same with or without it.
void KyLivingDetectionViewController::uploadSessionVideo(const std::string& token, int64_t sessionEndMs) {
  std::optional<std::vector<uint8_t>> video = KyLivingDetectionManager::GetLdtVideo(token);
  if (!video || video->empty() || _recordStartMs == 0) {
    LDT_LOGE("no session video to send: the recording was not written whole");
    return;
  }
  const std::string timeline = sessionTimelineJson(sha256Hex(video->data(), video->size()), sessionEndMs);
  std::optional<std::string> sealedVideo = KyLivingProtocol::sealWithAgreedKey(*video);
  video.reset();
  std::optional<std::string> sealedTimeline =
      KyLivingProtocol::sealWithAgreedKey(std::vector<uint8_t>(timeline.begin(), timeline.end()));
  if (!sealedVideo || !sealedTimeline) {
    LDT_LOGE("the session video could not be sealed");
    return;
  }
  try {
    std::optional<KyJsonPtr> answer = KyLivingHttpClient::postSessionVideo(token, *sealedVideo, *sealedTimeline);
    const std::string code = answer ? jsonCode(answer->get()).value_or("none") : "no answer";
    LDTLogWrite(KyLivingLogLevel::Debug, "uploadSessionVideo", __LINE__, "session video sent, answer %s",
                code.c_str());
  } catch (const std::exception& error) {
    LDT_LOGE("上传会话视频失败 %s", error.what());
  }
}
