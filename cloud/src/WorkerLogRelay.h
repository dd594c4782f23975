// The server's side of the video workers' log lines (FFmpeg's own, which may quote the movie):
// made printable before they reach the JSON log, and rationed so that no stream of movies can
// flood it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The line as printable ASCII: any other byte (control characters, bytes of other encodings)
// becomes '?', trailing spaces and line ends are dropped, and at most `maxCharacters` are kept.
std::string printableLogText(const std::vector<uint8_t>& bytes, size_t maxCharacters = 200);

// A token bucket: up to `burst` lines at once, refilled at `perMinute` lines a minute.
// Thread-safe.
class LogRateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  LogRateLimit(double burst, double perMinute) : burst_(burst), perMinute_(perMinute), tokens_(burst) {}
  // Whether a line may be written at `now` (and takes its token).
  bool allow(Clock::time_point now);

 private:
  const double burst_;
  const double perMinute_;
  std::mutex mutex_;
  double tokens_;
  Clock::time_point refilledAt_{};
  bool started_ = false;
};
