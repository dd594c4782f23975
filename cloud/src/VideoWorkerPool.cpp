/*
 * Judges each session video in a fresh worker and maps the result to features, a fixed reason or
 * kOverBudget. startWorker holds starterMutex_ only while a worker is being started, so judging
 * runs outside the lock and several videos can be judged at once. Worker log lines pass through
 * logWorkerLine, which caps them per video and by one shared limit.
 */
#include "VideoWorkerPool.h"

#include "VideoRefusals.h"
#include "VideoWorker.h"
#include "VideoWorkerProcess.h"
#include "VideoWorkerZygote.h"

namespace {

constexpr int kLibavLinesPerVideo = 5;

// Converts seconds, whole or fractional, to the worker clock's duration; 0.5 becomes 500
// milliseconds.
template <typename Seconds>
VideoWorkerProcess::Clock::duration durationOf(Seconds seconds) {
  return std::chrono::duration_cast<VideoWorkerProcess::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

VideoWorkerPool::VideoWorkerPool(VideoWorkerSettings settings, Logger logger)
    : settings_(std::move(settings)), logger_(std::move(logger)) {}

VideoWorkerPool::~VideoWorkerPool() = default;

std::unique_ptr<VideoWorkerZygote> VideoWorkerPool::startStarter() {
  VideoWorkerOptions options;
  options.confinement.cpuSeconds = settings_.cpuSeconds;
  options.confinement.memoryBytes = settings_.memoryBytes;
  std::vector<std::string> arguments = videoWorkerArguments(options);
  arguments.insert(arguments.end(), settings_.extraArguments.begin(), settings_.extraArguments.end());
  std::string error;
  std::unique_ptr<VideoWorkerZygote> starter = VideoWorkerZygote::start(settings_.program, arguments, error);
  if (!starter) logger_("video worker: " + error);
  return starter;
}

std::unique_ptr<VideoWorkerProcess> VideoWorkerPool::startWorker() {
  std::lock_guard lock(starterMutex_);
  // A starter that fails to fork is dropped and a new one is tried once more; a starter that
  // cannot be started at all ends the loop at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!starter_) starter_ = startStarter();
    if (!starter_) return nullptr;
    std::string error;
    const auto deadline = VideoWorkerZygote::Clock::now() + durationOf(settings_.startSeconds);
    if (std::unique_ptr<VideoWorkerProcess> worker = starter_->startWorker(deadline, error)) return worker;
    logger_("video worker: " + error);
    starter_.reset();
  }
  return nullptr;
}

void VideoWorkerPool::logWorkerLine(const std::vector<uint8_t>& line, int& linesOfThisVideo) {
  // The count rises for every line so that read can report how many were cut; lines past the fifth
  // never reach the shared limit and spend none of it.
  if (++linesOfThisVideo > kLibavLinesPerVideo || !libavLines_.allow(LogRateLimit::Clock::now())) return;
  logger_("video worker: ffmpeg: " + printableLogText(line));
}

std::optional<SessionVideo> VideoWorkerPool::read(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits,
                                                  std::string& error) {
  // Preset so that every return without the worker's own answer carries kOverBudget.
  error = video_refusal::kOverBudget;
  if (settings_.program.empty()) {
    logger_("video worker: no worker program is set; session videos cannot be judged");
    return std::nullopt;
  }
  std::unique_ptr<VideoWorkerProcess> worker = startWorker();
  if (!worker) return std::nullopt;
  int lines = 0;
  const auto now = VideoWorkerProcess::Clock::now();
  VideoWorkerProcess::Outcome outcome =
      worker->judge(movie, limits, now + durationOf(settings_.startSeconds), durationOf(settings_.answerSeconds),
                    [&](const std::vector<uint8_t>& line) { logWorkerLine(line, lines); });
  // With 12 lines from the worker, 5 passed the per-video cap and 7 are reported as left out.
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
