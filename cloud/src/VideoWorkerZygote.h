// The server's handle on the video workers' starter (VideoWorker.h): kyld-cloud re-executed
// with --video-worker by posix_spawn, with the control socket as its descriptor 0, /dev/null
// as 1 and 2, no other descriptor, a reset signal mask and dispositions, and an environment of
// nothing but the sanitizers' settings. It loads the landmark model once; each worker it forks
// then starts in a millisecond, already holding the model, as a child of this process.
//
// Thread safety: one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VideoWorkerProcess.h"

class VideoWorkerZygote {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `program` with `arguments` (argv[1] onwards); nothing, with the reason, when it
  // cannot be started. The starter loads its model meanwhile: the first worker waits for it.
  static std::unique_ptr<VideoWorkerZygote> start(const std::string& program, const std::vector<std::string>& arguments,
                                                  std::string& error);
  // Closes the control socket (the starter then exits), kills the starter and reaps it.
  ~VideoWorkerZygote();
  VideoWorkerZygote(const VideoWorkerZygote&) = delete;
  VideoWorkerZygote& operator=(const VideoWorkerZygote&) = delete;

  // A new worker, by `deadline`; nothing, with the reason, when the starter does not answer in
  // time, has gone, or could not fork (a starter that failed once is not asked again).
  std::unique_ptr<VideoWorkerProcess> startWorker(Clock::time_point deadline, std::string& error);

 private:
  VideoWorkerZygote(pid_t pid, int control) : pid_(pid), control_(control) {}
  bool passChannel(int channel, Clock::time_point deadline);

  pid_t pid_;
  int control_;
  bool failed_ = false;
};
