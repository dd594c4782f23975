// The server's log: one JSON object per line on standard error, {"time": ISO 8601 UTC with
// milliseconds, "level": "info" | "warning" | "error", "msg": text}, written whole under a lock
// so lines of concurrent requests never interleave.
#pragma once

#include <string>

enum class LogLevel { Info, Warning, Error };

void writeLogLine(LogLevel level, const std::string& message);
// The line itself, for tests.
std::string logLineJson(LogLevel level, const std::string& message, int64_t unixMillis);
