/*
 * Drives a detection screen by hand from the test thread. SetUp resets the shared config, installs
 * a scripted camera that never delivers and builds a grey frame. open builds the window and screen
 * and injects a clock read from the fixture, a landmark detector fed from a queue, and a result
 * callback. The frame methods then push metadata and frames straight into the controller while
 * advancing the timestamp, the script methods fill the queue, and drainUI and waitForResult run
 * the main loop. TearDown stops the screen, drains the loop, releases it and restores the system
 * cameras.
 */
#include "harness/session/SessionFixture.h"

#include <random>
#include <thread>

#include "platform/camera/KyCameraAuthorization.h"
#include "platform/camera/KyCaptureDevice.h"
#include "utils/AesCipher.h"
#include "utils/CodecUtil.h"

void SessionFixture::SetUp() {
  KyLivingConfig* config = KyLivingConfig::shareInstance();
  config->init();
  config->SetIsAutoUploadVerifyMsg(false);
  // The screen's camera is a script that never delivers: the test calls the pipeline itself.
  KyCaptureDevices::setDevices({KyCaptureDevice::scripted(std::make_shared<KyScriptedFrameSource>())});
  // 480 by 640 pixels of 4 bytes, every byte 128.
  std::vector<uint8_t> grey(480 * 640 * 4, 128);
  frame_ = KySampleBuffer::copyOf(grey.data(), 480, 640);
  LDTComm::reset();
}

// The screen is stopped and the loop drained before the controller is released.
void SessionFixture::TearDown() {
  if (controller) controller->stopRunning();
  drainUI();
  controller.reset();
  KyCaptureDevices::useSystemDevices();
}

void SessionFixture::open(int32_t livingType, int64_t windowSwitchType) {
  window = KyWindow::create();
  father = std::make_shared<KyViewController>();
  controller = KyLivingDetectionViewController::initAndSetFatherView(father);
  controller->setLivingType(livingType);
  controller->setToken(token);
  controller->setWindowSwitchType(windowSwitchType);
  // The clock lambda reads `clock` at each call, so a test moves time just by assigning it.
  controller->setClock([this] { return clock; });
  // Each request pops the next scripted list into last_. Once the queue is empty, last_ is
  // repeated, and before any script it is empty, so every rect gets a null list. One list is
  // returned per rect.
  controller->setLandmarkDetector([this](const KySampleBuffer&, const std::vector<KyFaceRect>& rects) {
    ++landmarkCalls;
    if (!script_.empty()) {
      last_ = script_.front();
      script_.pop_front();
    }
    std::vector<LandmarkListRef> lists;
    for (size_t i = 0; i < rects.size(); ++i) lists.push_back(last_ ? face::share(*last_) : nullptr);
    return lists;
  });
  // The callback may run on another thread, so both vectors are appended under resultsMutex and
  // stay the same length.
  controller->setCallback([this](const KyLivingDetectResult& result) {
    std::lock_guard<std::mutex> lock(resultsMutex);
    results.push_back(result);
    resultsOnUIThread.push_back(KyMainLoop::shared().isUIThread());
  });
  // Type 1 pushes the screen on a navigation controller; any other value presents it from father.
  if (windowSwitchType == 1) {
    navigation = KyNavigationController::initWithRootViewController(father);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->pushViewController(controller, false);
  } else {
    window->setRootViewController(father);
    window->makeKeyAndVisible();
    father->presentViewController(controller, false);
  }
  drainUI();
}

void SessionFixture::frame(size_t faces) {
  std::vector<KyFaceRect> rects(faces, faceRect);
  controller->captureOutputMetadata(rects);
  // 66 ms per frame is about 15 frames a second.
  frame_.timestampMs += 66;  // about 15 frames a second, for the recording
  controller->captureOutput(frame_);
}

// No metadata call here, so the controller gets no new face rects for this frame.
void SessionFixture::frameBetweenDetections() {
  frame_.timestampMs += 66;
  controller->captureOutput(frame_);
}

void SessionFixture::frameLitByScreen() {
  const KyColor screen = controller->screenColor();
  // With a visible screen colour, each channel is 128 × 0.7 plus 255 × channel × 0.3. For example,
  // red 1.0 gives 89.6 + 76.5, stored as 166, and a channel of 0 gives 89. With alpha 0 every
  // channel stays 128. The bytes are written in B, G, R, A order.
  const double share = screen.a > 0 ? 0.3 : 0.0;
  const auto lit = [&](double channel) { return static_cast<uint8_t>(128 * (1 - share) + 255 * channel * share); };
  std::vector<uint8_t> pixels(480 * 640 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = lit(screen.b);
    pixels[i + 1] = lit(screen.g);
    pixels[i + 2] = lit(screen.r);
    pixels[i + 3] = 255;
  }
  KySampleBuffer litFrame = KySampleBuffer::copyOf(pixels.data(), 480, 640);
  // frame_ is advanced as well, so later frames keep increasing timestamps.
  litFrame.timestampMs = frame_.timestampMs += 66;
  controller->captureOutputMetadata({faceRect});
  controller->captureOutput(litFrame);
}

void SessionFixture::useNoisyFrames() {
  // The fixed seed makes the noise the same on every run; the old timestamp is kept so timing
  // carries on.
  std::mt19937 random(11);
  std::vector<uint8_t> noise(480 * 640 * 4);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  const int64_t timestampMs = frame_.timestampMs;
  frame_ = KySampleBuffer::copyOf(noise.data(), 480, 640);
  frame_.timestampMs = timestampMs;
}

void SessionFixture::script(const LandmarkList& landmarks, int times) {
  for (int i = 0; i < times; ++i) script_.push_back(landmarks);
}

void SessionFixture::scriptReadiness() { script(face::frontal(), 5); }

// Fifteen lists in all: one moved face, twelve frontal faces, then two with changed eyes.
void SessionFixture::scriptBlink() {
  script(face::moved(face::frontal(), 60, 60));
  script(face::frontal(), 12);
  script(face::withEyes(face::frontal(), 7.2, 7.2), 2);
}

void SessionFixture::scriptShake() {
  script(face::withYaw(face::frontal(), 100), 2);
  script(face::withYaw(face::frontal(), 40), 2);
}

void SessionFixture::scriptMouthOpen() {
  script(face::frontal(), 9);
  script(face::withMouth(face::frontal(), 30, 10.8, 10.8), 2);
}

// Stops early once the controller reports finished, leaving any rest of the script queued.
void SessionFixture::runScript() {
  while (!script_.empty() && !controller->isFinished()) frame();
}

void SessionFixture::drainUI() {
  // The predicate is never true, so the loop always runs the full 20 ms.
  KyMainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(20));
}

// Seconds become whole milliseconds, so 10 gives 10000.
bool SessionFixture::waitForResult(double seconds) {
  return KyMainLoop::shared().runUntil(
      [this] {
        std::lock_guard<std::mutex> lock(resultsMutex);
        return !results.empty();
      },
      std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
}

// Returns empty when the prefix is missing, including for shorter text, or when decryption yields
// no bytes. Otherwise the text after the prefix is decrypted with kAesKeyShared, copied, and the
// buffer is freed with mFree.
std::vector<uint8_t> openVerifyMsg(const std::string& data) {
  const std::string prefix = "flatbuffer@";
  if (data.compare(0, prefix.size(), prefix) != 0) return {};
  uint8_t* plain = nullptr;
  const int length = aesDecryption(data.c_str() + prefix.size(), kAesKeyShared, &plain);
  if (length <= 0) return {};
  std::vector<uint8_t> bytes(plain, plain + length);
  mFree(plain);
  return bytes;
}
