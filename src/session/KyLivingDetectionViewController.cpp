/*
 * Runs one liveness session on the camera. viewDidLoad parses the four-digit action list, may show
 * a photosensitivity notice and starts the camera. captureOutput then takes each frame on the
 * frame queue through timeout, face and landmark checks into LDTComm, and moves to the next action
 * once progress reaches 100. Face rectangles arrive from the metadata queue under a mutex and
 * replace the tracker's faces, which otherwise follow the previous frame's landmarks. A colour
 * flash runs as two tasks on the shared concurrent queue: a driver that paints the colours and a
 * sampler that moves LDTComm's save index. Both tasks are stretched by frame waits and stopped by
 * a generation number.
 */
#include "KyLivingDetectionViewController.h"

#include <kylivingdetection/KyLivingConfig.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "KyDetectionScreen.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "livingdetect/LDTColorfulDetection.h"
#include "livingdetect/LDTComm.h"
#include "livingdetect/LDTProcessValues.h"
#include "platform/camera/KyCaptureSession.h"
#include "platform/dispatch/KyConcurrentQueue.h"
#include "platform/movie/KyMovieWriter.h"
#include "platform/ui/KyMainLoop.h"
#include "utils/CodecUtil.h"
#include "utils/ImageUtil.h"
#include "utils/KyLDCommUtil.h"
#include "utils/LDTLog.h"

namespace {

// Each action gets 30 s; checkTimeout multiplies this by the number of actions, so a list of three
// allows 90000 ms from _startTime.
constexpr int64_t kMillisecondsPerAction = 30000;
// Long enough to read the notice before the flash; Enter, Space or its button end it sooner.
constexpr int kFlashNoticeSeconds = 10;

void sleepMilliseconds(double milliseconds) {
  // Zero or negative waits return at once, so a deadline already passed (see runColorSampler)
  // costs nothing.
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
}

// The task runs later on the main loop; callers capture a weak screen or a strong controller
// depending on whether the target may be gone by then.
void postToUI(std::function<void()> task) { KyMainLoop::shared().post(std::move(task)); }

}  // namespace

std::shared_ptr<KyLivingDetectionViewController> KyLivingDetectionViewController::initAndSetFatherView(
    const std::shared_ptr<KyViewController>& fatherViewController) {
  // The model loads while the screen is built, so the first face is judged without waiting.
  KyDlibWrapper::preloadInBackground();
  // The constructor is private, so std::make_shared cannot reach it; the object is built with new
  // inside a shared_ptr, which shared_from_this in self() relies on.
  std::shared_ptr<KyLivingDetectionViewController> controller(new KyLivingDetectionViewController());
  // Held weakly, so the controller does not keep its parent alive.
  controller->fatherViewController = fatherViewController;
  return controller;
}

std::shared_ptr<KyLivingDetectionViewController> KyLivingDetectionViewController::self() {
  // shared_from_this answers the base type; the static cast relies on the object having been made
  // as this class.
  return std::static_pointer_cast<KyLivingDetectionViewController>(shared_from_this());
}

int64_t KyLivingDetectionViewController::now() const {
  // A clock set by setClock replaces wall time, so scripted frames can drive the timeout and the
  // notice.
  return _clock ? _clock() : KyLDCommUtil::getCurrentTimeToMilliSecond();
}

// ---- Screen load ----------------------------------------------------------------------

void KyLivingDetectionViewController::loadView() {
  // The screen must exist before viewDidLoad, which reads its brightness and shows the action list
  // on it.
  _screen = KyDetectionScreen::build(*this, windowSwitchType());
  setView(_screen->rootView());
  _frame = _screen->cameraFrame();
}

void KyLivingDetectionViewController::viewDidLoad() {
  // Saved so that restoreAfterColorFlash can return the screen to the brightness it had before the
  // flash forced it to 1.0.
  _screenLightValue = _screen->brightness();
  _lastDetectTime = 0;
  _addWaitTime1 = 0;
  _addWaitTime2 = 0;
  view()->setTag(1);
  if (auto navigation = KyViewController::navigationController()) {
    navigation->setDelegate(std::static_pointer_cast<KyNavigationControllerDelegate>(self()));
  }
  // The clock starts here; showFlashNotice restarts it when the notice closes, so the time spent
  // reading the notice counts against no action.
  _startTime = now();
  _finished = false;
  _isExsitColorDetect = false;
  _isPauseDetect = false;
  _bestImgVec.clear();
  parseLivingType();
  if (g_livingTypeListIndex < 0) {
    // Nothing to detect: an action list of 0 or with a gap. The entry API refuses such a
    // token before a screen exists; a screen made directly ends at once.
    _finished = true;
    endWithResult(KyLivingDetectResult::initWithCode(KLD_UNSUPPORT, "不支持的检测类型", ""));
    return;
  }
  _screen->showActions(g_listTypeList, g_livingTypeListIndex);
  // The notice matters only when the remaining list holds the colour check or the session flashes
  // on its own.
  const bool flashes = holdsColorCheck() || sessionFlashes();
  if (flashes && KyLivingViewStyle::shareInstance()->getPhotosensitivityNotice()) showFlashNotice();
  // The session starts even while the notice shows; its frames are displayed but not judged until
  // _awaitingNotice clears.
  setUpSession();
  startRunning();
}

// Without a colour sequence the check could never complete: it would only run out of time.
std::optional<KyLivingDetectResult> KyLivingDetectionViewController::refuseColorCheckWithoutColors(int32_t livingType) {
  bool colorCheck = false;
  // Scans the decimal digits from the lowest, so 1236 yields 6, 3, 2, 1 and finds the colour
  // check; a zero or negative type scans nothing and is never refused.
  for (int32_t rest = livingType; rest > 0; rest /= 10) colorCheck = colorCheck || rest % 10 == LDTAction::kColorCheck;
  if (!colorCheck || LDTColorfulDetection::shareInstance()->colorCount() > 0) return std::nullopt;
  LDT_LOGE("colour check (action 6) refused: the token carries no colours");
  return KyLivingDetectResult::initWithCode(KLD_PARAME_ERROR, "TOKEN数据格式不正确", "");
}

// The entry API refuses such a token before a screen exists; a screen made directly ends
// when its colour check begins.
bool KyLivingDetectionViewController::endColorCheckWithoutColors() {
  if (LDTColorfulDetection::shareInstance()->colorCount() > 0) return false;
  bool expected = false;
  // Only the first caller to flip _finished makes the result; later frames still get true and skip
  // judging.
  if (_finished.compare_exchange_strong(expected, true)) {
    // Passing 6 alone reuses the refusal's result and log line; with no colours this call always
    // answers a value.
    if (std::optional<KyLivingDetectResult> refused = refuseColorCheckWithoutColors(6)) {
      endWithResult(std::move(*refused));
    }
  }
  return true;
}

bool KyLivingDetectionViewController::holdsColorCheck() const {
  // Looks from the current action to the last slot, so a colour check already passed no longer
  // counts; with an index of -1 the loop does not run.
  for (int32_t i = g_livingTypeListIndex; i >= 0 && i < 4; ++i) {
    if (g_listTypeList[i] == LDTAction::kColorCheck) return true;
  }
  return false;
}

// Frames wait, and the session's clock stands, until the notice is gone: no action loses
// time to it.
void KyLivingDetectionViewController::showFlashNotice() {
  // Set before the notice appears, so a frame arriving meanwhile is held back.
  _awaitingNotice = true;
  std::weak_ptr<KyViewController> weak = weak_from_this();
  _screen->showPhotosensitivityNotice(kFlashNoticeSeconds, [weak] {
    // Weak capture: a controller already destroyed when the notice closes is left alone.
    auto controller = std::static_pointer_cast<KyLivingDetectionViewController>(weak.lock());
    if (!controller) return;
    // The clock is restarted before the flag clears, so the first judged frame already sees the
    // fresh start.
    controller->_startTime = controller->now();
    controller->_awaitingNotice = false;
  });
}

// Slot i holds digit i of the four-digit action list; the first non-zero slot starts. A
// zero after the first action, or a list of 0, leaves the index at -1.
void KyLivingDetectionViewController::parseLivingType() {
  int32_t value = _livingType;
  int32_t divisor = 1000;
  // Digits are split thousands first: 1236 gives [1,2,3,6] and 23 gives [0,0,2,3]; 12345 puts 12
  // in slot 0, which the range check below rejects.
  for (int32_t& slot : g_listTypeList) {
    slot = value / divisor;
    value %= divisor;
    divisor /= 10;
  }
  g_livingTypeListIndex = -1;
  g_livingCount = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (g_listTypeList[i] != 0) {
      g_livingTypeListIndex = i;
      break;
    }
  }
  if (g_livingTypeListIndex < 0) return;
  // Every slot from the first action on must hold 1–6; 1023 has a 0 in slot 1 and 1237 has a 7, so
  // both leave the index at -1.
  for (int32_t i = g_livingTypeListIndex; i < 4; ++i) {
    if (g_listTypeList[i] < 1 || g_listTypeList[i] > 6) {
      g_livingTypeListIndex = -1;
      return;
    }
  }
  // The list always runs to slot 3, so [0,0,2,3] starts at index 2 and counts 2 actions.
  g_livingCount = 4 - g_livingTypeListIndex;
  _currentType = g_listTypeList[g_livingTypeListIndex];
}

// ---- Per-frame pipeline ---------------------------------------------------------------

void KyLivingDetectionViewController::captureOutputMetadata(std::vector<KyFaceRect> faces) {
  // The list is built outside the lock; under it only the pointer is swapped, so the frame queue
  // copies a pointer rather than the list.
  auto list = std::make_shared<const std::vector<KyFaceRect>>(std::move(faces));
  std::lock_guard<std::mutex> lock(_metadataMutex);
  _currentMetadata = std::move(list);
  // Counted even when the list repeats or is empty, so facesOfFrame treats each delivery as new.
  ++_metadataCount;
}

std::vector<KyFaceRect> KyLivingDetectionViewController::currentMetadata() const {
  std::lock_guard<std::mutex> lock(_metadataMutex);
  return _currentMetadata ? *_currentMetadata : std::vector<KyFaceRect>{};
}

void KyLivingDetectionViewController::captureOutput(const KySampleBuffer& frame) {
  // Reaches recordFrame before any check, so paused, waiting and finished frames are passed on as
  // well.
  recordFrame(frame);
  const int32_t type = g_livingTypeListIndex >= 0 ? g_listTypeList[g_livingTypeListIndex] : 0;
  const int64_t current = now();
  // delta is 0 on the first frame. The time is updated even for frames that return early, so a
  // pause never arrives later as one large delta.
  const int64_t delta = _lastDetectTime != 0 ? current - _lastDetectTime : 0;
  _lastDetectTime = current;

  LDTResult result;
  // Frames that are not judged still refresh the title and progress, using an empty result.
  if (_isPauseDetect || _awaitingNotice || _finished || g_livingTypeListIndex < 0) {
    showFrameResult(result);
    return;
  }
  if (frame.empty()) {
    LDT_LOGW("sample buffer is not ready. Skipping sample");
    showFrameResult(result);
    return;
  }
  // Checked before any face work, so an overrun session ends even with no face in view.
  if (checkTimeout()) {
    showFrameResult(result);
    return;
  }
  if (type == LDTAction::kColorCheck && endColorCheckWithoutColors()) {
    showFrameResult(result);
    return;
  }
  calculatorCaptureFPS();
  _realTimeResolutionWidth = frame.width;
  _realTimeResolutionHeight = frame.height;

  const std::vector<KyFaceRect> faces = facesOfFrame();
  if (faces.empty()) {
    // Losing the face resets the detector, sets progress to 5 and tells a running colour flash to
    // stop.
    result.setProcessAndShowFaceOutLine(result.process(), "未检测到人脸", 1);
    LDTComm::reset();
    _currentProcess = 5;
    _stopColorDetect = true;
  } else if (faces.size() > 1) {
    result.setMsg("请其他人退出检测区域");
    LDTComm::reset();
    _currentProcess = 10;
    _stopColorDetect = true;
  } else {
    // The session flash starts only once a single face is there to see it.
    if (sessionFlashes()) startSessionFlashOnce();
    const LandmarkListRef landmarks = judgeFrame(frame, faces.front(), type, delta, result);
    // The tracker is given empty landmarks when none were found.
    _faceTracker.fitted(landmarks ? *landmarks : LandmarkList{}, frame.width, frame.height);
  }
  paceFaceDetection();
  showFrameResult(result);
  // A progress of 100 or more passes the current action.
  if (result.process() >= 100 && !_finished) stepAction(frame, result);
}

// A detection that arrived since the last frame replaces the faces; otherwise the one face
// tracked moves with the landmarks of the frame before.
std::vector<KyFaceRect> KyLivingDetectionViewController::facesOfFrame() {
  std::shared_ptr<const std::vector<KyFaceRect>> detected;
  uint64_t count = 0;
  {
    std::lock_guard<std::mutex> lock(_metadataMutex);
    detected = _currentMetadata;
    count = _metadataCount;
  }
  // Only a new delivery replaces the tracker's faces; otherwise faces() follows the landmarks
  // fitted on the previous frame.
  if (count != _metadataTaken) {
    _metadataTaken = count;
    _faceTracker.detected(detected ? *detected : std::vector<KyFaceRect>{});
  }
  return _faceTracker.faces();
}

// While a face is tracked the camera looks for faces only a few times a second; otherwise at
// the tracker's search pace, and a frame it looks at is judged with its own faces.
void KyLivingDetectionViewController::paceFaceDetection() {
  if (!_session) return;
  _session->setFaceRectInterval(_faceTracker.detectionInterval());
  // Frames wait for their own detection only while no face is tracked.
  _session->setFramesWaitForFaceRects(!_faceTracker.isTracking());
}

bool KyLivingDetectionViewController::checkTimeout() {
  const int64_t elapsed = now() - _startTime;
  // Example: 2 actions allow 60000 ms; at 60001 ms the session ends with a 60 s message.
  if (elapsed <= g_livingCount * kMillisecondsPerAction) return false;
  _currentProcess = 0;
  bool expected = false;
  // Only the first caller to flip _finished reports; later frames just return true.
  if (_finished.compare_exchange_strong(expected, true)) {
    char message[64];
    std::snprintf(message, sizeof message, "执行超时:%d s", g_livingCount * 30);
    endWithResult(KyLivingDetectResult::initWithCode(KLD_TIMEOUT, message, ""));
  }
  return true;
}

// Answers the landmarks of the last judging (a -99 judges the frame again).
LandmarkListRef KyLivingDetectionViewController::judgeFrame(const KySampleBuffer& frame, const KyFaceRect& faceRect,
                                                            int32_t type, int64_t delta, LDTResult& result) {
  const LDTSize imgSize{static_cast<double>(frame.width), static_cast<double>(frame.width)};
  const LDTRect rect{faceRect.x, faceRect.y, faceRect.width, faceRect.height};
  // The loop repeats only on kJudgeAgain, running landmark detection again on the same frame.
  for (;;) {
    // Without a detector, landmarks are null and LDTComm judges with none.
    std::vector<LandmarkListRef> lists = _landmarkDetector ? _landmarkDetector(frame, {faceRect})
                                                           : std::vector<LandmarkListRef>{};
    LandmarkListRef landmarks = lists.empty() ? nullptr : lists.front();
    uint8_t* rgb = nullptr;
    if (type == LDTAction::kColorCheck) {
      // Only the colour check needs the frame's pixels; rgb is freed before every continue and
      // every return.
      rgb = ImageUtil::rgbArrayWithUIImage(KyLDCommUtil::imageFromSampleBuffer(frame));
      _isExsitColorDetect = true;
    }
    // A best image is asked for only until the first one is stored.
    const bool needImage = _bestImgVec.empty();
    result = LDTComm::processLivingDetect(type, landmarks, imgSize, needImage, rgb, rect);
    const int32_t p = result.process();
    if (p > 0) {
      _currentProcess = p;
    } else if (p == LDTProcess::kFaceReady) {
      storeBestImage(frame);
    } else if (p == LDTProcess::kJudgeAgain) {
      mFree(rgb);
      continue;
    } else if (p == LDTProcess::kColorFlashStart) {
      _addWaitTime1 = 0;
      _addWaitTime2 = 0;
      LDTComm::setColorSaveIndex(-1);
      startColorFlash(result);
    } else if (p == LDTProcess::kColorFlashWait) {
      // The frame's delta goes into both accumulators, so the driver and the sampler each sleep it
      // once.
      _addWaitTime1 += static_cast<double>(delta);
      _addWaitTime2 += static_cast<double>(delta);
    } else if (p == LDTProcess::kAmbientTooBright) {
      postStopColorDetectAndReset();
      // Outside strict mode the current slot is swapped: blink becomes head shake and any other
      // action becomes blink.
      if (!KyLivingConfig::shareInstance()->GetUseStrictMode()) {
        _isExsitColorDetect = false;
        if (type != 0) {
          g_listTypeList[g_livingTypeListIndex] =
              type == LDTAction::kBlink ? LDTAction::kHeadShake : LDTAction::kBlink;
          _currentType = g_listTypeList[g_livingTypeListIndex];
        }
      }
    } else if (p == LDTProcess::kColorCheckRestart) {
      postStopColorDetectAndReset();
    }
    mFree(rgb);
    return landmarks;
  }
}

// A whole frame as JPEG at the end of the best images. A failed encoding stores nothing.
void KyLivingDetectionViewController::storeBestImage(const KySampleBuffer& frame) {
  KyImage image = KyLDCommUtil::imageFromSampleBuffer(frame);
  uint8_t* rgb = ImageUtil::rgbArrayWithUIImage(image);
  // Without pixels there is nothing to encode.
  if (rgb == nullptr) return;
  uint8_t* jpeg = nullptr;
  const uint64_t length = ImageUtil::rgb2jpg(rgb, image.width, image.height, jpeg);
  mFree(rgb);
  if (length == UINT64_MAX || jpeg == nullptr) {
    LDT_LOGE("best image not stored: JPEG encoding failed");
    mFree(jpeg);
    return;
  }
  // Copied into an owned byte vector, so the encoder's buffer can be freed.
  _bestImgVec.emplace_back(jpeg, jpeg + length);
  mFree(jpeg);
}

void KyLivingDetectionViewController::showFrameResult(const LDTResult& result) {
  // After the end the title is left as it stands, while progress still updates.
  if (!_finished) {
    setTitle(result.msg());
    if (_screen) _screen->showFaceOutline(result.showFaceOutline() != 0);
  }
  if (_screen) _screen->updateProcess(static_cast<float>(_currentProcess.load()));
}

void KyLivingDetectionViewController::stepAction(const KySampleBuffer& frame, const LDTResult&) {
  // A completed colourful check needs no more sequence positions.
  _stopColorDetect = true;
  // Slot 3 is always the last action, because every list runs to it.
  if (g_livingTypeListIndex == 3) {
    _finished = true;
    completePassedSession(frame);
    return;
  }
  if (_screen) _screen->nextLivingType();
  LDTComm::reset();
  // The index moves after the reset, so the next frame judges the new type from a clean state.
  g_livingTypeListIndex += 1;
  _currentType = g_listTypeList[g_livingTypeListIndex];
  // Each following action starts its progress at 20.
  _currentProcess = 20;
  if (_screen) _screen->updateProcess(20);
  if (KyLivingConfig::shareInstance()->GetIsSaveImgEveryType()) storeBestImage(frame);
}

// Frames counted per whole second of the host clock; the frame closing a second starts the
// next count at 0.
void KyLivingDetectionViewController::calculatorCaptureFPS() {
  // Static locals are shared by every controller in the process. On the first call lastTime is 0,
  // so it reports 0 and starts counting.
  static double lastTime = 0;
  static int32_t count = 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (seconds - lastTime >= 1.0) {
    _captureVideoFPS = count;
    lastTime = seconds;
    count = 0;
  } else {
    ++count;
  }
}

void KyLivingDetectionViewController::setTitle(const std::string& text) {
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> lock(_promptMutex);
    _prompt = text;
  }
  // Weak capture: a screen closed before the task runs is skipped.
  std::weak_ptr<KyDetectionScreen> screen = _screen;
  postToUI([screen, text] {
    if (auto shown = screen.lock()) shown->setTitle(text);
  });
}

std::string KyLivingDetectionViewController::currentPrompt() const {
  std::lock_guard<std::mutex> lock(_promptMutex);
  return _prompt;
}

int32_t KyLivingDetectionViewController::currentLivingType() const { return _finished ? 0 : _currentType.load(); }

KyColor KyLivingDetectionViewController::screenColor() const {
  return _screen ? _screen->backgroundColor() : KyColor::clear();
}

bool KyLivingDetectionViewController::isAwaitingFlashNotice() const { return _awaitingNotice; }

void KyLivingDetectionViewController::onContinueDetectClick() {
  // The strong capture keeps the controller alive until the overlay is hidden and detection
  // resumes.
  auto controller = self();
  postToUI([controller] {
    if (controller->_screen) controller->_screen->hideContinueOverlay();
    controller->_isPauseDetect = false;
  });
}

// ---- Colour flash ---------------------------------------------------------------------

void KyLivingDetectionViewController::postStopColorDetectAndReset() {
  auto controller = self();
  postToUI([controller] {
    controller->_stopColorDetect = true;
    LDTComm::reset();
  });
}

void KyLivingDetectionViewController::drainWait(std::atomic<double>& accumulator) {
  // exchange(0) takes and clears in one step, and waits added during a sleep are taken by the next
  // round. Example: 40 ms taken, 33 ms added meanwhile and then slept; the next exchange yields 0
  // and the loop ends.
  for (double wait = accumulator.exchange(0); wait != 0; wait = accumulator.exchange(0)) sleepMilliseconds(wait);
}

void KyLivingDetectionViewController::startColorFlash(const LDTResult& result) {
  std::vector<std::string> colors;
  // Colours come from the result only when its data holds a vector of strings; otherwise the list
  // stays empty and the driver shows none.
  if (result.data() && result.data()->has_value()) {
    if (const auto* list = std::any_cast<std::vector<std::string>>(result.data().get())) colors = *list;
  }
  auto controller = self();
  // A new generation number: a driver or sampler of an earlier flash sees the mismatch and stops,
  // even though the stop flag is cleared next.
  const uint32_t flash = ++_colorFlash;
  _stopColorDetect = false;
  KyConcurrentQueue::shared().async([controller, colors = std::move(colors), flash]() mutable {
    controller->runColorFlashDriver(std::move(colors), flash);
  });
}

void KyLivingDetectionViewController::runColorFlashDriver(std::vector<std::string> colors, uint32_t flash) {
  std::weak_ptr<KyDetectionScreen> screen = _screen;
  postToUI([screen] {
    if (auto shown = screen.lock()) shown->setBrightness(1.0);
  });
  // The 500 ms lets full brightness take effect before t0 is taken.
  sleepMilliseconds(500);
  const int64_t t0 = KyLDCommUtil::getCurrentTimeToMilliSecond();
  auto controller = self();
  // The sampler starts from the same t0, so its positions run 60 ms behind the colours.
  KyConcurrentQueue::shared().async([controller, t0, flash] { controller->runColorSampler(t0, flash); });
  for (size_t position = 0; position < colors.size(); ++position) {
    const KyColor color = ImageUtil::colorWithColorString(colors[position]);
    // Checked before each colour, so a cancelled flash paints nothing more but still restores
    // brightness and marks its end below.
    if (colorFlashCancelled(flash)) break;
    postToUI([screen, color] {
      if (auto shown = screen.lock()) shown->showFlashColor(color);
    });
    markFlashColor(static_cast<int32_t>(position));
    sleepMilliseconds(300);
    drainWait(_addWaitTime2);
  }
  const double savedBrightness = _screenLightValue;
  postToUI([screen, savedBrightness] {
    if (auto shown = screen.lock()) shown->restoreAfterColorFlash(savedBrightness);
  });
  markFlashEnd();
}

void KyLivingDetectionViewController::runColorSampler(int64_t t0, uint32_t flash) {
  // Sleeps until 60 ms after t0; if the start already took longer, the negative wait is skipped.
  sleepMilliseconds(static_cast<double>(60 - (KyLDCommUtil::getCurrentTimeToMilliSecond() - t0)));
  // Positions 0-9 show the colours of a text of up to ten; position 10 ends a text of ten, which
  // would otherwise never reach the position that completes the check. The title's colour
  // follows each flash colour (showFlashColor), so that it stays legible on every one.
  for (int32_t i = 0; i <= 10; ++i) {
    if (colorFlashCancelled(flash)) return;
    LDTComm::setColorSaveIndex(i);
    // Uses the same 300 ms step as the driver, and both drain the same frame waits, so position i
    // stays aligned with colour i.
    sleepMilliseconds(300);
    drainWait(_addWaitTime1);
  }
}
