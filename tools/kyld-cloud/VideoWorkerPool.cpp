/*
 * Hands each session video to a single-use worker process and turns what the worker reports into
 * features or a fixed refusal. read takes a spare worker, or starts one when there is none, and
 * tops the spares back up. It then lets the worker judge the movie within the start and answer
 * deadlines and relays the worker's ffmpeg lines through a per-video count and the shared rate
 * limit. The spares deque is the only state that threads share, and it is touched only under
 * sparesMutex_.
 */
#include "VideoWorkerPool.h"

#include "VideoRefusals.h"
#include "VideoWorker.h"
#include "VideoWorkerProcess.h"

namespace {

// Per-video cap on relayed ffmpeg lines; lines beyond it are only counted, and read logs their
// number once the video is judged.
constexpr int kLibavLinesPerVideo = 5;

// Converts a count of seconds, integral or fractional, to the worker clock's duration, truncating
// below its tick; 30 gives 30 seconds.
template <typename Seconds>
VideoWorkerProcess::Clock::duration durationOf(Seconds seconds) {
  return std::chrono::duration_cast<VideoWorkerProcess::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

VideoWorkerPool::VideoWorkerPool(VideoWorkerSettings settings, Logger logger)
    : settings_(std::move(settings)), logger_(std::move(logger)) {}

VideoWorkerPool::~VideoWorkerPool() = default;

std::unique_ptr<VideoWorkerProcess> VideoWorkerPool::startWorker() {
  VideoWorkerOptions options;
  options.confinement.cpuSeconds = settings_.cpuSeconds;
  options.confinement.memoryBytes = settings_.memoryBytes;
  std::vector<std::string> arguments = videoWorkerArguments(options);
  arguments.insert(arguments.end(), settings_.extraArguments.begin(), settings_.extraArguments.end());
  std::string error;
  std::unique_ptr<VideoWorkerProcess> worker = VideoWorkerProcess::start(settings_.program, arguments, error);
  if (!worker) logger_("video worker: " + error);
  return worker;
}

void VideoWorkerPool::keepSparesStarted() {
  std::lock_guard lock(sparesMutex_);
  // Stops at the first failed start, so one call does not keep retrying a program that cannot run;
  // startWorker has already logged why.
  while (spares_.size() < settings_.spares) {
    std::unique_ptr<VideoWorkerProcess> spare = startWorker();
    if (!spare) return;
    spares_.push_back(std::move(spare));
  }
}

std::unique_ptr<VideoWorkerProcess> VideoWorkerPool::takeWorker() {
  std::unique_ptr<VideoWorkerProcess> worker;
  {
    std::lock_guard lock(sparesMutex_);
    if (!spares_.empty()) {
      worker = std::move(spares_.front());
      spares_.pop_front();
    }
  }
  if (!worker) worker = startWorker();
  keepSparesStarted();
  return worker;
}

void VideoWorkerPool::logWorkerLine(const std::vector<uint8_t>& line, int& linesOfThisVideo) {
  // The counter rises even past the cap, so read can say how many lines were dropped. Once a video
  // is over its cap, the shared limiter is not asked, so those lines spend none of its allowance.
  if (++linesOfThisVideo > kLibavLinesPerVideo || !libavLines_.allow(LogRateLimit::Clock::now())) return;
  logger_("video worker: ffmpeg: " + printableLogText(line));
}

std::optional<SessionVideo> VideoWorkerPool::read(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits,
                                                  std::string& error) {
  // Set first so every failure path below returns kOverBudget; only a worker's own refusal
  // replaces it.
  error = video_refusal::kOverBudget;
  if (settings_.program.empty()) {
    logger_("video worker: no worker program is set; session videos cannot be judged");
    return std::nullopt;
  }
  std::unique_ptr<VideoWorkerProcess> worker = takeWorker();
  if (!worker) return std::nullopt;
  int lines = 0;
  const auto now = VideoWorkerProcess::Clock::now();
  VideoWorkerProcess::Outcome outcome =
      worker->judge(movie, limits, now + durationOf(settings_.startSeconds), durationOf(settings_.answerSeconds),
                    [&](const std::vector<uint8_t>& line) { logWorkerLine(line, lines); });
  // With 8 lines, the first 5 were considered and 3 are reported as left out.
  if (lines > kLibavLinesPerVideo) {
    logger_("video worker: " + std::to_string(lines - kLibavLinesPerVideo) + " more ffmpeg lines of the video left out");
  }
  if (outcome.video) return std::move(outcome.video);
  if (outcome.refusal) {
    error = video_refusal::kAll[*outcome.refusal];
    return std::nullopt;
  }
  logger_("video worker " + std::to_string(worker->pid()) + " " + outcome.failure + "; the video is refused");
  return std::nullopt;
}
