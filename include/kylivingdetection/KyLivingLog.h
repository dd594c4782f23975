// Log lines of the library and the sink they are written to.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyLivingExport.h>

#include <functional>
#include <string>

enum class KyLivingLogLevel { Error, Warning, Debug };

// Receives every complete log line, terminator included. The default sink
// writes to standard error.
using KyLivingLogSink = std::function<void(KyLivingLogLevel level, const std::string& line)>;

// Replaces the sink; an empty function restores the default. Thread-safe.
KYLD_API void KyLivingSetLogSink(KyLivingLogSink sink);

// Debug lines are written only while enabled (off by default).
KYLD_API void KyLivingSetDebugLogEnabled(bool enabled);
KYLD_API bool KyLivingIsDebugLogEnabled();

// Reporting of failure results to the verification cloud's log service: off until switched on,
// then on for the rest of the process; `certifyId` names the verification case in each record
// (reports wait for one). Thread-safe.
KYLD_API void KyLivingStartUpLog();
KYLD_API void KyLivingSetCertifyId(const std::string& certifyId);
