// Memory of a headless session, from a fresh process of this program so that nothing run
// before in this one (dlib's own model in ModelLoad, say) counts:
//   SessionPeakMemory  the peak resident size of a session judging a video file of the virtual
//                      subject (peak_MB), the landmark predictor's bytes (predictor_MB) and its
//                      share of that peak (predictor_share); model_ready_ms: from the session
//                      being asked for until the model is loaded (on a background thread
//                      while the screen and the camera start)
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KyLivingDetectionViewController.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "platform/camera/KyCaptureDevice.h"
#include "platform/camera/KyCaptureSession.h"
#include "platform/memory/KyResidentPages.h"
#include "platform/movie/KyMovieWriter.h"
#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyWindow.h"
#include "platform/virtualsubject/KyPortraitWarper.h"

extern char** environ;

namespace {

constexpr const char* kChildVideo = "KYLD_BENCH_SESSION_VIDEO";    // set in the measured process
constexpr const char* kChildReport = "KYLD_BENCH_SESSION_REPORT";  // where it writes its figures
constexpr int kVideoFrames = 150;                                  // five seconds of a still subject

// Five seconds of the virtual subject, a little head movement and sensor noise, as a movie
// file; empty when it cannot be made.
std::string subjectVideo(const std::filesystem::path& dir) {
  std::string error;
  std::optional<KyPortrait> portrait = KyPortrait::load(KyPortrait::kDefaultPath, 480, 640, error);
  if (!portrait) return "";
  const KyPortraitWarper warper(std::move(*portrait));
  const std::string path = (dir / "subject.mov").string();
  KyMovieWriter writer(path);
  if (!writer.setUpVideoInput(KyMovieVideoSettings::forFrame(480, 640))) return "";
  for (int i = 0; i < kVideoFrames; ++i) {
    KySubjectPose pose;
    pose.jitterX = 0.6 * std::sin(i * 0.7);
    pose.noise = 2;
    KySampleBuffer frame = warper.render(pose, static_cast<uint64_t>(i));
    frame.timestampMs = i * 1000 / 30;
    writer.appendVideoSampleBuffer(frame);
  }
  std::atomic<bool> finished{false};
  writer.finishWriting([&finished] { finished = true; });
  while (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return writer.status() == KyMovieWriter::Status::Completed ? path : "";
}

// The measured process: one blink session judging the video until it ends, as `kyld session
// --living-type 2 --source video:FILE` runs it, then its figures in the report file.
[[noreturn]] void runMeasuredSession(const std::string& video, const std::string& report) {
  KyCaptureDevices::setDevices({KyCaptureDevice::videoFile(video)});
  auto window = KyWindow::create();
  auto father = std::make_shared<KyViewController>();
  const auto asked = std::chrono::steady_clock::now();
  auto controller = KyLivingDetectionViewController::initAndSetFatherView(father);
  double readyMs = -1;
  std::thread watch([&] {
    while (!KyDlibWrapper::shareInstanceReady()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    readyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
  });
  controller->setLivingType(2);
  controller->setToken("benchmarkTokenABCDEFG");
  controller->setWindowSwitchType(2);
  std::atomic<bool> ended{false};
  controller->setCaptureEndHandler([&ended](const std::string&) { ended = true; });
  window->setRootViewController(father);
  window->makeKeyAndVisible();
  father->presentViewController(controller, false);
  KyMainLoop::shared().runUntil([&ended] { return ended.load(); }, std::chrono::seconds(60));
  watch.join();
  const KyCaptureStats stats = controller->session()->stats();
  std::ofstream(report) << KyResidentPages::peakBytes() << ' ' << KyDlibWrapper::shareInstance().predictorBytes()
                        << ' ' << stats.framesDelivered << ' ' << readyMs << '\n';
  std::_Exit(0);  // the figures are out; nothing of this process is reported as a benchmark
}

void SessionPeakMemory(benchmark::State& state) {
  if (const char* video = std::getenv(kChildVideo)) runMeasuredSession(video, std::getenv(kChildReport));

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kyld-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string video = subjectVideo(dir);
  if (video.empty()) {
    state.SkipWithError("the subject video cannot be made");
    return;
  }
  const std::string report = (dir / "report.txt").string();
  size_t peak = 0, predictor = 0, judged = 0;
  double readyMs = 0;
  for (auto _ : state) {
    const std::string videoVar = std::string(kChildVideo) + "=" + video;
    const std::string reportVar = std::string(kChildReport) + "=" + report;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(videoVar.c_str()));
    env.push_back(const_cast<char*>(reportVar.c_str()));
    env.push_back(nullptr);
    std::string filter = "--benchmark_filter=^SessionPeakMemory/";
    char* argv[] = {const_cast<char*>("kyld-bench"), filter.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the measured session did not run");
      break;
    }
    std::ifstream figures(report);
    if (!(figures >> peak >> predictor >> judged >> readyMs)) {
      state.SkipWithError("the measured session left no figures");
      break;
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["predictor_MB"] = static_cast<double>(predictor) / 1e6;
  state.counters["predictor_share"] = peak ? static_cast<double>(predictor) / static_cast<double>(peak) : 0;
  state.counters["frames_judged"] = static_cast<double>(judged);
  state.counters["model_ready_ms"] = readyMs;
}
BENCHMARK(SessionPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
