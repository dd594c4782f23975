// Judges session videos in video worker processes (VideoWorker.h), away from the server's keys,
// database and clients: each worker is a fresh kyld-cloud process that decodes one movie under
// confinement and exits, so whatever a movie does to one worker, it never sees another movie.
// A few spares are kept started (the landmark model loaded) so a video does not wait for one;
// each video takes a spare and starts its replacement.
//
// A worker that crashes, is killed by its limits, breaks its confinement, misses its deadline
// or answers anything but a well-formed video or reason refuses the video with the fixed
// kOverBudget reason; the server's log says what happened. FFmpeg's own lines from a worker
// are made printable and rationed (a few a video, 30 a minute in all) before they are logged.
//
// Thread safety: read may be called from any number of threads at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SessionVideoReader.h"
#include "VideoFeatures.h"
#include "WorkerLogRelay.h"

class VideoWorkerProcess;

struct VideoWorkerSettings {
  // The kyld-cloud program a worker runs (kyld-cloud passes "/proc/self/exe", itself). Empty:
  // there are no workers and every video is refused.
  std::string program;
  // Further worker arguments, for tests (VideoWorker.h).
  std::vector<std::string> extraArguments;
  size_t spares = 2;
  int cpuSeconds = 30;                 // of one worker's decoding and fitting
  int64_t memoryBytes = 512LL << 20;   // address space beyond what a ready worker maps
  double answerSeconds = 60;           // wall time from handing over the movie to its answer
  double startSeconds = 30;            // wall time a started worker may take to be ready
};

class VideoWorkerPool {
 public:
  using Logger = std::function<void(const std::string&)>;

  // Starts no process yet: the first video starts the spares.
  VideoWorkerPool(VideoWorkerSettings settings, Logger logger);
  ~VideoWorkerPool();
  VideoWorkerPool(const VideoWorkerPool&) = delete;
  VideoWorkerPool& operator=(const VideoWorkerPool&) = delete;

  // As readSessionVideo, in a worker: the features, or nothing with a fixed reason of
  // VideoRefusals.h (kOverBudget when the worker failed).
  std::optional<SessionVideo> read(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits,
                                   std::string& error);

 private:
  // A spare, or a worker started now when there is none; nullptr when none can be started.
  std::unique_ptr<VideoWorkerProcess> takeWorker();
  void keepSparesStarted();
  std::unique_ptr<VideoWorkerProcess> startWorker();
  void logWorkerLine(const std::vector<uint8_t>& line, int& linesOfThisVideo);

  const VideoWorkerSettings settings_;
  const Logger logger_;
  LogRateLimit libavLines_{30, 30};
  std::mutex sparesMutex_;
  std::deque<std::unique_ptr<VideoWorkerProcess>> spares_;
};
