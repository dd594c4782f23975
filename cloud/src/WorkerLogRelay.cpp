/*
 * Makes worker log bytes printable ASCII and rations log lines with a token bucket that refills by
 * elapsed time under a mutex.
 */
#include "WorkerLogRelay.h"

#include <algorithm>

std::string printableLogText(const std::vector<uint8_t>& bytes, size_t maxCharacters) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r' || bytes[end - 1] == ' ')) --end;
  std::string text;
  for (size_t i = 0; i < end && text.size() < maxCharacters; ++i) {
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
  }
  return text;
}

bool LogRateLimit::allow(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // The first call only anchors the refill clock, so the bucket starts full at its burst.
  if (!started_) {
    started_ = true;
    refilledAt_ = now;
  }
  // For example, 30 s elapsed at 6 per minute adds 3 tokens, capped at the burst.
  const double minutes = std::chrono::duration<double, std::ratio<60>>(now - refilledAt_).count();
  if (minutes > 0) {
    tokens_ = std::min(burst_, tokens_ + minutes * perMinute_);
    refilledAt_ = now;
  }
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}
