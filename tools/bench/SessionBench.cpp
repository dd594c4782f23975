// The whole per-frame pipeline of a detection screen, as a host runs it: a camera delivering
// 30 frames a second, the face rectangles on their own queue, and every delivered frame copied,
// fitted with landmarks and judged by the dispatcher.
//   PipelineAt30fps  frames judged per second against the source's 30 (ratio judged_share),
//                    the share of frames dropped, and the process's CPU time against the wall
//                    time of the run (core_share: 1.0 is one core kept busy)
//   PipelineFrameCost the CPU time of judging one frame on the frame queue against the 33.3 ms
//                    a 30 frames-a-second source leaves between frames
//   FirstFaceLatency from the arrival of the first frame showing a face, after a second of an
//                    empty scene, to the end of the first landmark fit of a face frame: in the
//                    process's first session (first_face_ms; first_fit_ms is that fit alone) and
//                    over later ones (warm_first_face_ms, warm_max_first_face_ms; sessions that
//                    fitted no face frame in time, -1 for the first, are counted apart). Placing
//                    the portrait loads the model, so none of them includes loading it (ModelLoad)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "BenchTiming.h"
#include "KyLivingDetectionViewController.h"
#include "dlibwrapper/KyHogFaceRectSource.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "livingdetect/LDTComm.h"
#include "platform/camera/KyCaptureDevice.h"
#include "platform/camera/KyCaptureSession.h"
#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyWindow.h"
#include "platform/virtualsubject/KyPortraitWarper.h"

namespace {

constexpr double kSourceFps = 30;
constexpr int kRunFrames = 300;  // ten seconds of camera

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A still subject in front of the camera: the portrait with a little head movement and sensor
// noise, rendered once before timing so the camera itself costs nothing.
const std::vector<KySampleBuffer>& subjectFrames() {
  static const std::vector<KySampleBuffer> frames = [] {
    std::vector<KySampleBuffer> rendered;
    std::string error;
    std::optional<KyPortrait> portrait = KyPortrait::load(KyPortrait::kDefaultPath, 480, 640, error);
    if (!portrait) return rendered;
    const KyPortraitWarper warper(std::move(*portrait));
    for (int i = 0; i < 30; ++i) {
      KySubjectPose pose;
      pose.jitterX = 0.6 * std::sin(i * 0.7);
      pose.jitterY = 0.4 * std::sin(i * 0.5);
      pose.noise = 2;
      rendered.push_back(warper.render(pose, static_cast<uint64_t>(i)));
    }
    return rendered;
  }();
  return frames;
}

// A camera pointed at a mid-grey wall with a little sensor noise: no face in it.
const KySampleBuffer& emptySceneFrame() {
  static const KySampleBuffer frame = [] {
    std::vector<uint8_t> pixels(480 * 640 * 4);
    uint32_t state = 7;
    for (size_t i = 0; i < pixels.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(124 + (state >> 29));
    }
    return KySampleBuffer::copyOf(pixels.data(), 480, 640);
  }();
  return frame;
}

// Hands out the rendered frames at the camera's pace for a fixed number of frames; the first
// `emptyFrames` show the empty scene. Remembers when the first face frame was handed out.
class PacedFrames : public KyFrameSource {
 public:
  explicit PacedFrames(int count, int emptyFrames = 0) : remaining_(count), emptyFrames_(emptyFrames) {}
  bool open(std::string&) override {
    next_ = std::chrono::steady_clock::now();
    return !subjectFrames().empty();
  }
  KyFrameRead read() override {
    if (remaining_-- <= 0 || interrupted_) return {KyFrameRead::Status::End, {}, ""};
    next_ += std::chrono::microseconds(static_cast<int64_t>(1e6 / kSourceFps));
    std::this_thread::sleep_until(next_);
    const bool face = index_ >= static_cast<uint64_t>(emptyFrames_);
    KySampleBuffer frame = face ? subjectFrames()[index_ % subjectFrames().size()] : emptySceneFrame();
    frame.timestampMs = static_cast<int64_t>(index_++ * 1000 / kSourceFps);
    if (face && !firstFaceSent_) {
      firstFaceArrival_ = std::chrono::steady_clock::now();
      firstFaceSent_ = true;
    }
    return {KyFrameRead::Status::Frame, std::move(frame), ""};
  }
  void interrupt() override { interrupted_ = true; }
  std::string describe() const override { return "paced portrait frames"; }

  // Milliseconds of the source's clock at which the face appears.
  int64_t faceFromMs() const { return static_cast<int64_t>(emptyFrames_ * 1000 / kSourceFps); }
  // Only once the face frame has been read (the reader thread writes it before handing it on).
  std::chrono::steady_clock::time_point firstFaceArrival() const { return firstFaceArrival_; }

 private:
  int remaining_;
  int emptyFrames_;
  uint64_t index_ = 0;
  std::atomic<bool> interrupted_{false};
  std::chrono::steady_clock::time_point next_;
  std::chrono::steady_clock::time_point firstFaceArrival_;
  bool firstFaceSent_ = false;
};

void PipelineAt30fps(benchmark::State& state) {
  if (subjectFrames().empty()) {
    state.SkipWithError("the portrait cannot be loaded");
    return;
  }
  // The model loads and the face detector unpacks before timing, as in a host's first session.
  KyDlibWrapper::shareInstance();
  KyHogFaceRectSource{};
  for (auto _ : state) {
    LDTComm::reset();
    auto source = std::make_shared<PacedFrames>(kRunFrames);
    KyCaptureDevices::setDevices({KyCaptureDevice::scripted(source)});
    auto window = KyWindow::create();
    auto father = std::make_shared<KyViewController>();
    auto controller = KyLivingDetectionViewController::initAndSetFatherView(father);
    controller->setLivingType(2);  // a still face never completes the blink: judged to the end
    controller->setToken("benchmarkTokenABCDEFG");
    controller->setWindowSwitchType(2);
    std::atomic<bool> ended{false};
    controller->setCaptureEndHandler([&ended](const std::string&) { ended = true; });
    window->setRootViewController(father);
    window->makeKeyAndVisible();

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    father->presentViewController(controller, false);
    KyMainLoop::shared().runUntil([&ended] { return ended.load(); }, std::chrono::seconds(60));
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.SetIterationTime(wall);

    const KyCaptureStats stats = controller->session()->stats();
    controller->stopRunning();
    KyMainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
    KyCaptureDevices::useSystemDevices();

    const double read = static_cast<double>(std::max<uint64_t>(stats.framesRead, 1));
    state.counters["frames_read"] = static_cast<double>(stats.framesRead);
    state.counters["judged_per_s"] = static_cast<double>(stats.framesDelivered) / wall;
    state.counters["judged_share"] = static_cast<double>(stats.framesDelivered) / read;
    state.counters["dropped_share"] = static_cast<double>(stats.framesDropped) / read;
    state.counters["face_rects_per_s"] = static_cast<double>(stats.faceDetections) / wall;
    state.counters["core_share"] = cpu / wall;
  }
}
BENCHMARK(PipelineAt30fps)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// One frame's work on each queue: the face rectangles (metadata queue) and the landmarks plus
// the dispatcher (frame queue), in CPU time of this thread.
void PipelineFrameCost(benchmark::State& state) {
  if (subjectFrames().empty()) {
    state.SkipWithError("the portrait cannot be loaded");
    return;
  }
  KyHogFaceRectSource faces;
  const KySampleBuffer& frame = subjectFrames().front();
  const std::vector<KyFaceRect> rects = faces.faceRects(frame);
  if (rects.size() != 1) {
    state.SkipWithError("the portrait frame shows no single face");
    return;
  }
  const LDTSize size{static_cast<double>(frame.width), static_cast<double>(frame.width)};
  const LDTRect rect{rects[0].x, rects[0].y, rects[0].width, rects[0].height};
  LDTComm::reset();
  double faceSeconds = 0, judgeSeconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    auto start = ThreadClock::now();
    benchmark::DoNotOptimize(faces.faceRects(frame));
    auto middle = ThreadClock::now();
    std::vector<LandmarkList> lists = KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, rects);
    auto landmarks = std::make_shared<const LandmarkList>(std::move(lists.front()));
    benchmark::DoNotOptimize(LDTComm::processLivingDetect(2, landmarks, size, false, nullptr, rect));
    auto end = ThreadClock::now();
    faceSeconds += std::chrono::duration<double>(middle - start).count();
    judgeSeconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ++frames;
  }
  const double interval = 1 / kSourceFps;
  state.counters["face_rects_ms"] = faceSeconds / static_cast<double>(frames) * 1e3;
  state.counters["judge_ms"] = judgeSeconds / static_cast<double>(frames) * 1e3;
  state.counters["both_over_interval"] = (faceSeconds + judgeSeconds) / static_cast<double>(frames) / interval;
}
BENCHMARK(PipelineFrameCost)->UseManualTime()->Unit(benchmark::kMillisecond);

// One session in which a face appears after `emptyFrames` frames of empty scene; answers the
// milliseconds from the face's first frame to the end of the first landmark fit of a face frame
// (negative when no face frame was fitted), and the duration of that fit in fitMs.
double firstFaceLatencyMs(int emptyFrames, double& fitMs) {
  LDTComm::reset();
  auto source = std::make_shared<PacedFrames>(emptyFrames + 30, emptyFrames);
  KyCaptureDevices::setDevices({KyCaptureDevice::scripted(source)});
  auto window = KyWindow::create();
  auto father = std::make_shared<KyViewController>();
  auto controller = KyLivingDetectionViewController::initAndSetFatherView(father);
  controller->setLivingType(2);
  controller->setToken("benchmarkTokenABCDEFG");
  controller->setWindowSwitchType(2);
  std::atomic<bool> fitted{false};
  std::chrono::steady_clock::time_point fittedAt;
  const int64_t faceFromMs = source->faceFromMs();
  // The session's own landmark wrapper, timed: the first call for a face frame is the first
  // face judged (the dispatcher after it takes microseconds).
  controller->setLandmarkDetector([&](const KySampleBuffer& frame, const std::vector<KyFaceRect>& rects) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<LandmarkListRef> lists;
    for (LandmarkList& list : KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, rects)) {
      lists.push_back(list.empty() ? nullptr : std::make_shared<const LandmarkList>(std::move(list)));
    }
    if (frame.timestampMs >= faceFromMs && !fitted) {
      fittedAt = std::chrono::steady_clock::now();
      fitMs = std::chrono::duration<double, std::milli>(fittedAt - start).count();
      fitted = true;
    }
    return lists;
  });
  std::atomic<bool> ended{false};
  controller->setCaptureEndHandler([&ended](const std::string&) { ended = true; });
  window->setRootViewController(father);
  window->makeKeyAndVisible();
  father->presentViewController(controller, false);
  KyMainLoop::shared().runUntil([&] { return fitted.load() || ended.load(); }, std::chrono::seconds(30));
  controller->stopRunning();
  KyMainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
  KyCaptureDevices::useSystemDevices();
  if (!fitted) return -1;
  return std::chrono::duration<double, std::milli>(fittedAt - source->firstFaceArrival()).count();
}

void FirstFaceLatency(benchmark::State& state) {
  if (subjectFrames().empty()) {
    state.SkipWithError("the portrait cannot be loaded");
    return;
  }
  // The face appears a frame later in each session, so that it meets the face detection's pace
  // at every phase.
  constexpr int kWarmSessions = 6;
  for (auto _ : state) {
    double fitMs = 0;
    const double first = firstFaceLatencyMs(30, fitMs);
    double warmSum = 0, warmMax = 0;
    int fitted = 0;
    for (int i = 0; i < kWarmSessions; ++i) {
      double warmFitMs = 0;
      const double latency = firstFaceLatencyMs(30 + i, warmFitMs);
      if (latency < 0) continue;  // no face frame fitted before the source ended
      warmSum += latency;
      warmMax = std::max(warmMax, latency);
      ++fitted;
    }
    state.SetIterationTime(std::max(first, 0.0) / 1e3);
    state.counters["first_face_ms"] = first;
    state.counters["first_fit_ms"] = fitMs;
    state.counters["warm_first_face_ms"] = fitted > 0 ? warmSum / fitted : -1;
    state.counters["warm_max_first_face_ms"] = warmMax;
    state.counters["warm_unfitted_sessions"] = kWarmSessions - fitted;
  }
}
BENCHMARK(FirstFaceLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
