// kyld-cloud re-executed as a video worker (`kyld-cloud --video-worker ...`, started by
// VideoWorkerPool): a process that never holds a key, a database or a client's connection, and
// judges exactly one movie. It loads the landmark model, confines itself (DecodeConfinement),
// answers Ready on its channel (descriptor 0), reads one request, decodes the movie from
// memory and reduces it to features (readSessionVideo), answers them or a fixed reason, and
// exits. FFmpeg's own log lines go to the server as Log messages, a few a video.
//
// Arguments after --video-worker: --cpu-seconds N, --memory-mib N, and, for tests only,
// --abort-after-reading (the worker aborts once it has the movie, as a crash would).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DecodeConfinement.h"

inline constexpr const char* kVideoWorkerArgument = "--video-worker";

struct VideoWorkerOptions {
  DecodeConfinementLimits confinement;
  bool abortAfterReading = false;
};

// The worker's arguments, --video-worker first.
std::vector<std::string> videoWorkerArguments(const VideoWorkerOptions& options);
// Options from the arguments after --video-worker; nothing for anything unknown or malformed.
std::optional<VideoWorkerOptions> parseVideoWorkerArguments(const std::vector<std::string>& arguments);

// Whether the command line asks for a worker (its first argument is --video-worker).
bool isVideoWorkerCall(int argc, char** argv);
// Runs the worker; never returns once confined (exits 0 after answering). Nonzero when it
// could not start: bad arguments (2), no landmark model (3), confinement refused (4).
int runVideoWorker(int argc, char** argv);
