// Judges session videos in video worker processes (VideoWorker.h), away from the server's keys,
// database and clients: each worker is a process of its own that decodes one movie under
// confinement and exits, so whatever a movie does to one worker, it never sees another movie.
// Workers are forked, with the landmark model already loaded, by one starter process
// (VideoWorkerZygote), started with the first video and again whenever it fails.
//
// A worker that crashes, is killed by its limits, breaks its confinement, misses its deadline
// or answers anything but a well-formed video or reason refuses the video with the fixed
// kOverBudget reason; the server's log says what happened. FFmpeg's own lines from a worker
// are made printable and rationed (a few a video, 30 a minute in all) before they are logged.
//
// Thread safety: read may be called from any number of threads at once.
#pragma once

#include <cstdint>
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
class VideoWorkerZygote;

struct VideoWorkerSettings {
  // The kyld-cloud program a worker runs (kyld-cloud passes "/proc/self/exe", itself). Empty:
  // there are no workers and every video is refused.
  std::string program;
  // Further worker arguments, for tests (VideoWorker.h).
  std::vector<std::string> extraArguments;
  int cpuSeconds = 30;                 // of one worker's decoding and fitting
  int64_t memoryBytes = 512LL << 20;   // address space beyond what a ready worker maps
  double answerSeconds = 60;           // wall time from handing over the movie to its answer
  double startSeconds = 30;            // wall time the starter may take to load and fork a worker
};

class VideoWorkerPool {
 public:
  using Logger = std::function<void(const std::string&)>;

  // Starts no process yet: the first video starts the starter.
  VideoWorkerPool(VideoWorkerSettings settings, Logger logger);
  ~VideoWorkerPool();
  VideoWorkerPool(const VideoWorkerPool&) = delete;
  VideoWorkerPool& operator=(const VideoWorkerPool&) = delete;

  // As readSessionVideo, in a worker: the features, or nothing with a fixed reason of
  // VideoRefusals.h (kOverBudget when the worker failed).
  std::optional<SessionVideo> read(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits,
                                   std::string& error);

 private:
  // A new worker; nullptr when none can be started (a failed starter is replaced once).
  std::unique_ptr<VideoWorkerProcess> startWorker();
  std::unique_ptr<VideoWorkerZygote> startStarter();
  void logWorkerLine(const std::vector<uint8_t>& line, int& linesOfThisVideo);

  const VideoWorkerSettings settings_;
  const Logger logger_;
  LogRateLimit libavLines_{30, 30};
  std::mutex starterMutex_;
  std::unique_ptr<VideoWorkerZygote> starter_;
};
