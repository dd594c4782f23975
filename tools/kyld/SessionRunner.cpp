/*
 * Runs one liveness session end to end: runSession picks or builds a frame source, makes an output
 * folder, connects a LocalCloud, configures the library, has the cloud turn the init data into a
 * token, then hands that token to SessionRun. WatchedFrameSource wraps the frame source. The
 * library reads frames through it while SessionRun's timers poll it on the UI thread, so the two
 * share only atomics and a mutex-guarded end message. SessionRun fills the caller's
 * SessionRunOutcome from the library's result callback or from its own timeouts, and outcomeJson
 * renders that outcome as one JSON line.
 */
#include "SessionRunner.h"

#include <cjson/cJSON.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingProtocol.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <kylivingdetection/KyHostScreen.h>
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingSession.h>
#include <kylivingdetection/KyLivingUIThread.h>

#include "LocalCloud.h"

namespace {

// Wall-clock milliseconds since the epoch, used only for the frame-silence check against
// lastFrameMs_, which is stamped with the same clock.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The run must have lasted this long, with no frame for as long, before the one-time warning; it
// is printed as whole seconds (3000 / 1000 = 3).
constexpr int64_t kSilentCameraMs = 3000;
// How long a session may still take to answer once its frames ended (its upload and video).
constexpr int64_t kAnswerAfterEndMs = 8000;
// Period of the watch timer, so options.watch sees each screen change about as soon as it is
// drawn.
constexpr std::chrono::milliseconds kWatchInterval{16};  // a 60 Hz display

// Passes frames through and remembers when the last one came and whether the source ended.
class WatchedFrameSource : public KyFrameSource {
 public:
  explicit WatchedFrameSource(std::shared_ptr<KyFrameSource> inner) : inner_(std::move(inner)) {}
  bool open(std::string& error) override {
    const bool opened = inner_->open(error);
    // A failed open records the end at once, so the UI tick reports it after the grace period; an
    // empty error gets a generic message.
    if (!opened) setEnd(error.empty() ? "the source cannot be opened" : error);
    return opened;
  }
  KyFrameRead read() override {
    KyFrameRead read = inner_->read();
    // Only Frame reads refresh the timestamp and the count; End and Failed each record an end
    // message, and any other status passes through untouched.
    if (read.status == KyFrameRead::Status::Frame) {
      lastFrameMs_ = nowMs();
      ++frames_;
    } else if (read.status == KyFrameRead::Status::End) {
      // frames_ counts the frames read so far, so after 120 frames the message ends with "ended
      // after 120 frames".
      setEnd(inner_->describe() + " ended after " + std::to_string(frames_) + " frames");
    } else if (read.status == KyFrameRead::Status::Failed) {
      setEnd(inner_->describe() + " failed: " + read.error);
    }
    return read;
  }
  void interrupt() override { inner_->interrupt(); }
  std::string describe() const override { return inner_->describe(); }
  KyFrameOrigin origin() const override { return inner_->origin(); }

  // 0 until the first frame arrives; onTick treats 0 as never having had one.
  int64_t lastFrameMs() const { return lastFrameMs_; }
  std::optional<std::string> end() const {
    // Copied under the lock because the reading side may set it while the UI tick reads it.
    std::lock_guard<std::mutex> lock(mutex_);
    return end_;
  }

 private:
  void setEnd(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first end wins: a later Failed, or repeated End reads, keep the first message.
    if (!end_) end_ = std::move(message);
  }
  std::shared_ptr<KyFrameSource> inner_;
  // Atomic because reads and the UI tick's checks may run on different threads.
  std::atomic<int64_t> lastFrameMs_{0};
  std::atomic<uint64_t> frames_{0};
  mutable std::mutex mutex_;
  std::optional<std::string> end_;
};

// One status line, rewritten in place when it changes; into a file or a pipe, where escape
// sequences would only be noise, a plain line for each change.
void printProgress(const KyLivingSessionState& screen, KyLivingLanguage language, std::string& shown) {
  char line[256];
  const std::string prompt = KyLivingDisplayText(screen.prompt, language);
  // snprintf truncates a line longer than the 256-byte buffer instead of writing past it.
  std::snprintf(line, sizeof line, "[action %d] %3d%%  %s", screen.livingType, screen.process, prompt.c_str());
  // Unchanged lines are not reprinted, so a pipe gets one line per change rather than one per
  // tick.
  if (shown == line) return;
  shown = line;
  if (isatty(fileno(stderr))) {
    // On a terminal, carriage return plus erase-to-end-of-line redraws the same line.
    std::fprintf(stderr, "\r\x1b[K%s", line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

std::string shortened(const std::string& data) {
  // Up to 48 chars pass unchanged; longer data keeps its first 40 chars plus its length, so 100
  // chars become those 40 followed by "...(100 chars)".
  return data.size() <= 48 ? data : data.substr(0, 40) + "...(" + std::to_string(data.size()) + " chars)";
}

// Runs the UI loop with the session's screen until it answers, the source ends or time is up.
class SessionRun {
 public:
  // Holds references to the options and the outcome, so both must outlive run(); runSession keeps
  // them alive for the call.
  SessionRun(const SessionRunOptions& options, SessionRunOutcome& outcome, std::shared_ptr<WatchedFrameSource> source)
      : options_(options), outcome_(outcome), source_(std::move(source)) {}

  void run(const std::string& token) {
    std::string error;
    screen_ = KyHostScreen::create(options_.window ? KyHostScreen::Kind::DesktopWindow : KyHostScreen::Kind::Headless,
                                   error);
    // Without a screen there is nothing to run: the error goes to the outcome and no session
    // starts.
    if (!screen_) {
      outcome_.error = error;
      return;
    }
    // Start of the silence warning and the overall timeout; the steady clock keeps wall-clock
    // changes from shifting them.
    started_ = std::chrono::steady_clock::now();
    // The callback stores the result and quits the loop; it captures this, so the run object must
    // live until the loop has returned.
    KyLivingDetectionManager::startDetect2(token, screen_->viewController(), [this](const KyLivingDetectResult& result) {
      outcome_.result = result;
      finish();
    }, 2);
    // A repeating 100 ms tick drives progress, screenshots, the stall check and the timeouts.
    tick_ = KyLivingUIThread::addTimer(std::chrono::milliseconds(100), true, [this] { onTick(); });
    if (options_.watch) watchTimer_ = KyLivingUIThread::addTimer(kWatchInterval, true, [this] { onWatch(); });
    // If the callback already fired during startDetect2, the loop is not entered at all.
    if (!done_) KyLivingUIThread::run();
    // Timers stop before the screen is released, so no tick touches screen_ after its reset.
    tick_->invalidate();
    if (watchTimer_) watchTimer_->invalidate();
    // Leaving the loop with neither a result nor an error while the screen is no longer open means
    // it was closed.
    if (!done_ && outcome_.error.empty() && !screen_->isOpen()) outcome_.error = "the window was closed";
    screen_.reset();
    // Ends the in-place status line so later output starts on a fresh line.
    if (options_.progress) std::fputs("\n", stderr);
  }

 private:
  void finish() {
    // done_ is set before quitting so run() can tell a deliberate end; both the result callback
    // and onTick call this.
    done_ = true;
    KyLivingUIThread::quit();
  }

  void onWatch() {
    if (std::optional<KyLivingSessionState> state = KyLivingSession::current()) options_.watch(*state);
  }

  void onTick() {
    std::optional<KyLivingSessionState> state = KyLivingSession::current();
    // Without a session state only the source-end and timeout checks run, and the timeout then
    // assumes 4 actions.
    if (state) {
      if (options_.progress) printProgress(*state, options_.language, progressLine_);
      if (options_.onTick) options_.onTick(*state);
      takeScreenshot(*state);
      leaveWhenStalled(*state);
    }
    if (std::optional<std::string> end = source_->end()) {
      // A session that passed on the last frames is still finishing (its message, its video):
      // it gets a few seconds to answer before the source's end counts as its outcome.
      if (!sourceEndedAt_) sourceEndedAt_ = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - *sourceEndedAt_ > std::chrono::milliseconds(kAnswerAfterEndMs)) {
        outcome_.error = *end + " before the session ended";
        finish();
      }
      // Once the source has ended, the silence warning and the overall timeout are skipped; the
      // grace period alone decides.
      return;
    }
    const int64_t last = source_->lastFrameMs();
    const auto waited = std::chrono::steady_clock::now() - started_;
    // Warns once, only after 3 s of run time, if no frame ever came or the last one is more than 3
    // s old.
    if (!silentReported_ && waited > std::chrono::milliseconds(kSilentCameraMs) &&
        (last == 0 || nowMs() - last > kSilentCameraMs)) {
      silentReported_ = true;
      std::fprintf(stderr, "\nkyld: no frames from %s for %lld s\n", source_->describe().c_str(),
                   static_cast<long long>(kSilentCameraMs / 1000));
    }
    // Allowed time grows with the action count at 30 s per action plus 30 s, so 3 actions give 120
    // s; at least one action is assumed.
    const int32_t actions = std::max<int32_t>(1, state ? state->actionCount : 4);
    if (waited > std::chrono::seconds(30 * actions + 30)) {
      outcome_.error = "the session gave no result in time";
      finish();
    }
  }

  void leaveWhenStalled(const KyLivingSessionState& screen) {
    const auto now = std::chrono::steady_clock::now();
    const int32_t action = screen.livingType;
    // Any change of action, or the first call, restarts the stall clock for that action.
    if (action != stallAction_ || !stallSince_) {
      stallAction_ = action;
      stallSince_ = now;
      return;
    }
    // A limit of 0 or less turns this off; action 0 never counts as stalled, and the run gives up
    // at most once.
    if (options_.stallLimitMs <= 0 || outcome_.gaveUp || action == 0) return;
    if (now - *stallSince_ > std::chrono::milliseconds(options_.stallLimitMs)) {
      outcome_.gaveUp = true;
      outcome_.stalledAction = action;
      // This only asks the session to exit; the run still ends through the result callback or the
      // other checks.
      KyLivingSession::exit();
    }
  }

  // A picture of the screen whenever its prompt changes, up to the configured number.
  void takeScreenshot(const KyLivingSessionState& screen) {
    if (options_.outDir.empty() || outcome_.screenshots.size() >= options_.maxScreenshots) return;
    const std::string& prompt = screen.prompt;
    // Empty prompts and repeats of the last one are skipped; lastPrompt_ is updated even if
    // writing fails, so a failed prompt is not retried.
    if (prompt.empty() || prompt == lastPrompt_) return;
    lastPrompt_ = prompt;
    // Numbered from 1 by the count of saved shots, so the third saved picture is screen-3.png and
    // a failed write reuses its number.
    const std::string path =
        options_.outDir + "/screen-" + std::to_string(outcome_.screenshots.size() + 1) + ".png";
    if (screen_->writePNG(path)) outcome_.screenshots.push_back(path);
  }

  // References to runSession's locals; see the constructor.
  const SessionRunOptions& options_;
  SessionRunOutcome& outcome_;
  std::shared_ptr<WatchedFrameSource> source_;
  std::shared_ptr<KyHostScreen> screen_;
  std::shared_ptr<KyLivingTimer> tick_;
  std::shared_ptr<KyLivingTimer> watchTimer_;
  std::chrono::steady_clock::time_point started_;
  std::string lastPrompt_;
  std::string progressLine_;
  // -1 makes the first state always count as a change of action.
  int32_t stallAction_ = -1;
  std::optional<std::chrono::steady_clock::time_point> stallSince_;
  bool done_ = false;
  std::optional<std::chrono::steady_clock::time_point> sourceEndedAt_;
  bool silentReported_ = false;
};

}  // namespace

// Each early return leaves outcome.error set by the failing step and no result.
SessionRunOutcome runSession(const SessionRunOptions& options) {
  SessionRunOutcome outcome;
  std::shared_ptr<KyFrameSource> inner = options.frameSource;
  // A caller-supplied frame source takes precedence over parsing sourceText.
  if (!inner) inner = KyLivingCapture::makeSource(options.sourceText, outcome.error);
  if (!inner) return outcome;
  std::string outDir = options.outDir;
  if (outDir.empty()) {
    // A fresh private folder (mode 0700) each run: a fixed name in the shared temporary
    // directory could be planted beforehand, as a symlink for one.
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    std::string pattern = (temporary / "kyld-session-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the path of the created folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
      outcome.error = "cannot make a private output folder in " + temporary.string() + ": " + std::strerror(errno);
      return outcome;
    }
    outDir = pattern;
    std::fprintf(stderr, "kyld: the session's files go to %s\n", outDir.c_str());
  }
  std::error_code madeError;
  // Also creates a caller-given outDir that does not exist yet; an existing folder is not an
  // error.
  std::filesystem::create_directories(outDir, madeError);
  if (madeError) {
    outcome.error = "cannot make the output folder " + outDir + ": " + madeError.message();
    return outcome;
  }
  // The local cloud keeps its files under outDir/cloud and is given the video and camera policies.
  std::optional<LocalCloud> cloud =
      LocalCloud::connect(options.cloudUrl, outDir + "/cloud", options.livingType, outcome.error,
                          {options.videoPolicy, options.requireCamera});
  if (!cloud) return outcome;
  // The library is pointed at this cloud before verifyInit needs it.
  cloud->configureLibrary();

  KyLivingConfig* config = KyLivingDetectionManager::LivingConfigInstance();
  config->SetIsAutoUploadVerifyMsg(true);
  config->SetIsRecordLdtVideo(options.record);
  config->SetIsUploadSessionVideo(options.videoPolicy);
  config->SetIsAllowVirtualCamera(options.allowVirtualCamera);
  // The notice before the colour flash is for people who see the flashes: a headless screen
  // shows nobody anything.
  KyLivingDetectionManager::LivingViewStyleInstance()->setLanguage(options.language)->setPhotosensitivityNotice(
      options.window);
  KyLivingDetectionManager::SetLdtVideoRootDirectory(outDir);

  // The init data goes to the cloud, which answers with the session token; checkToken then fills
  // tokenColours from that token.
  KyLivingDetectResult init = KyLivingDetectionManager::verifyInit(options.livingType);
  if (init.code() != KLD_SUCCESS) {
    outcome.error = "initialisation failed: " + init.msg();
    return outcome;
  }
  std::optional<std::string> token = cloud->requestToken(init.data(), outcome.error);
  if (!token) return outcome;
  KyLivingProtocol::checkToken(*token, outcome.tokenColours);

  // The library reads through the watched wrapper so SessionRun can see silence and ends; system
  // cameras are put back after the run.
  auto source = std::make_shared<WatchedFrameSource>(inner);
  KyLivingCapture::useFrameSource(source);
  // SessionRun gets a copy with the resolved folder, so the screenshots go where the video and the
  // cloud files go.
  SessionRunOptions withOutDir = options;
  withOutDir.outDir = outDir;
  SessionRun(withOutDir, outcome, source).run(*token);
  KyLivingCapture::useSystemCameras();

  if (outcome.result && outcome.result->code() == KLD_SUCCESS) {
    const std::string& data = outcome.result->data();
    // Success data starting with "flatbuffer@" is not sent for a verdict; any other is, and a
    // failed verdict leaves verdict empty.
    if (data.rfind("flatbuffer@", 0) != 0) {
      std::string error;
      outcome.verdict = cloud->verdict(data, error).value_or("");
    }
    // A recording that could not be written whole was dropped: the result carries no video then.
    if ((options.record && outcome.result->video()) ||
        (options.videoPolicy && std::filesystem::exists(KyLivingDetectionManager::GetLdtVideoFilePath(*token)))) {
      outcome.videoPath = KyLivingDetectionManager::GetLdtVideoFilePath(*token);
    }
  }
  // A failing result code becomes the error unless the run already recorded one, such as a
  // timeout.
  if (outcome.result && outcome.error.empty() && outcome.result->code() != KLD_SUCCESS) {
    outcome.error = outcome.result->msg();
  }
  return outcome;
}

std::string outcomeJson(const SessionRunOutcome& outcome) {
  // Keys without a value are left out, except screenshots, which is always present, possibly as an
  // empty array; the tree is freed before returning.
  cJSON* json = cJSON_CreateObject();
  if (outcome.result) {
    cJSON_AddNumberToObject(json, "code", outcome.result->code());
    cJSON_AddStringToObject(json, "codeName", outcome.result->getCodeStr().c_str());
    cJSON_AddStringToObject(json, "msg", outcome.result->msg().c_str());
    cJSON_AddStringToObject(json, "data", shortened(outcome.result->data()).c_str());
  }
  // The verdict is embedded as parsed JSON; an empty or unparsable verdict is omitted.
  if (cJSON* verdict = cJSON_Parse(outcome.verdict.c_str())) {
    cJSON_AddItemToObject(json, "verdict", verdict);
  }
  if (!outcome.error.empty()) cJSON_AddStringToObject(json, "error", outcome.error.c_str());
  if (outcome.gaveUp) cJSON_AddNumberToObject(json, "stalledAction", outcome.stalledAction);
  if (!outcome.videoPath.empty()) cJSON_AddStringToObject(json, "video", outcome.videoPath.c_str());
  cJSON* shots = cJSON_AddArrayToObject(json, "screenshots");
  for (const std::string& path : outcome.screenshots) cJSON_AddItemToArray(shots, cJSON_CreateString(path.c_str()));
  char* printed = cJSON_PrintUnformatted(json);
  // Falls back to "{}" if printing fails.
  std::string text = printed != nullptr ? printed : "{}";
  cJSON_free(printed);
  cJSON_Delete(json);
  return text;
}
