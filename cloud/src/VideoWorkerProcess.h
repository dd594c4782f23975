// The server's handle on one video worker process (VideoWorker.h), a child of the server's
// forked by the worker starter (VideoWorkerZygote), and the socket to it. It judges one movie;
// every wait on it has a deadline, and it is killed and reaped when the handle goes.
//
// Thread safety: one thread at a time per handle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionVideoReader.h"
#include "VideoFeatures.h"

class VideoWorkerProcess {
 public:
  using Clock = std::chrono::steady_clock;
  using LogSink = std::function<void(const std::vector<uint8_t>& line)>;

  // What became of a movie: its features, or the index of a fixed reason the worker refused it
  // with, or neither when the worker failed (`failure` then says how, for the server's log).
  struct Outcome {
    std::optional<SessionVideo> video;
    std::optional<size_t> refusal;
    std::string failure;
  };

  // Takes over the worker `pid` (a child of this process) and its end of their socket.
  VideoWorkerProcess(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
  ~VideoWorkerProcess();
  VideoWorkerProcess(const VideoWorkerProcess&) = delete;
  VideoWorkerProcess& operator=(const VideoWorkerProcess&) = delete;

  // Waits until the worker is ready (by `readyBy`), hands it the movie and waits for its answer
  // (by `answerBy`, counted from when it was ready); its log lines go to `log` meanwhile. The
  // worker has ended when this returns.
  Outcome judge(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits, Clock::time_point readyBy,
                Clock::duration answerTime, const LogSink& log);

  pid_t pid() const { return pid_; }

 private:
  // The next message's kind and payload; false on a deadline, a closed channel or a malformed
  // message (`failure` says which).
  bool receive(Clock::time_point deadline, int64_t maxFrames, uint8_t& kind, std::vector<uint8_t>& payload,
               std::string& failure);
  bool receiveBytes(uint8_t* into, size_t size, Clock::time_point deadline, std::string& failure);
  bool sendBytes(const uint8_t* bytes, size_t size, Clock::time_point deadline, std::string& failure);
  // Ends the process (waiting briefly for it to end on its own when `letItEnd`) and says how it
  // ended.
  std::string end(bool letItEnd);

  pid_t pid_;
  int channel_;
  bool ended_ = false;
};
