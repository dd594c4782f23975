/*
 * Builds each log line as a cJSON object of time, level and message. It writes the line to
 * standard error in one fwrite under a single process-wide mutex.
 */
#include "JsonLog.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only for a value outside the enum.
  return "info";
}

std::string isoTime(int64_t unixMillis) {
  const time_t seconds = static_cast<time_t>(unixMillis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // The milliseconds are appended after strftime's seconds: unixMillis 5123 gives 5 seconds to
  // strftime and appends ".123Z".
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(unixMillis % 1000));
  return text;
}

}  // namespace

std::string logLineJson(LogLevel level, const std::string& message, int64_t unixMillis) {
  cJSON* line = cJSON_CreateObject();
  cJSON_AddStringToObject(line, "time", isoTime(unixMillis).c_str());
  cJSON_AddStringToObject(line, "level", levelName(level));
  cJSON_AddStringToObject(line, "msg", message.c_str());
  char* printed = cJSON_PrintUnformatted(line);
  std::string text = printed != nullptr ? printed : "{}";
  cJSON_free(printed);
  cJSON_Delete(line);
  return text;
}

void writeLogLine(LogLevel level, const std::string& message) {
  static std::mutex mutex;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The line is built before the lock is taken, so only the write itself is serialised.
  const std::string line = logLineJson(level, message, now) + "\n";
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
