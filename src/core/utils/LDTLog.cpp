#include "utils/LDTLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

struct LogState {
  std::mutex mutex;
  KyLivingLogSink sink;
  std::atomic<bool> debugEnabled{false};
};

// Never destroyed: threads of a session still running while the host exits may still log.
LogState& logState() {
  static LogState* const state = new LogState();
  return *state;
}

std::string formatMessage(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// Error and debug lines are red. The colour is for a person at a terminal: a host's sink gets it
// (the line's documented form), a redirected standard error does not, so log files and pipes hold
// plain text.
std::string composeLine(KyLivingLogLevel level, const char* operation, int line, const std::string& message,
                        bool coloured) {
  const char* levelName = "WARN";
  if (level == KyLivingLogLevel::Error) levelName = "ERRO";
  if (level == KyLivingLogLevel::Debug) levelName = "DEBG";
  char prefix[256];
  std::snprintf(prefix, sizeof prefix, "[%s][%s]%s[%d]:", "LDT", levelName, operation, line);
  if (level == KyLivingLogLevel::Warning) return prefix + message + "\n";
  if (!coloured) return std::string(" ") + prefix + message + " :( \n";
  return "\x1b[31m " + (prefix + message) + " :( \x1b[0m\n";
}

bool isTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace

void KyLivingSetLogSink(KyLivingLogSink sink) {
  LogState& state = logState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.sink = std::move(sink);
}

void KyLivingSetDebugLogEnabled(bool enabled) { logState().debugEnabled = enabled; }

bool KyLivingIsDebugLogEnabled() { return logState().debugEnabled; }

void LDTLogWrite(KyLivingLogLevel level, const char* operation, int line, const char* format, ...) {
  LogState& state = logState();
  if (level == KyLivingLogLevel::Debug && !state.debugEnabled) return;
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);

  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.sink) {
    state.sink(level, composeLine(level, operation, line, message, true));
  } else {
    std::string text = composeLine(level, operation, line, message, isTerminal(stderr));
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}
