// kyld-cloud re-executed as the starter of video workers (`kyld-cloud --video-worker ...`,
// started by VideoWorkerZygote): a process that never holds a key, a database or a client's
// connection and never reads a movie. It loads the landmark model once, then, for each socket
// the server passes it over its control socket (descriptor 0), forks a worker as the server's
// own child and answers the worker's process id (or -1).
//
// A worker judges exactly one movie and exits: with the socket as its descriptor 0 and nothing
// else of the starter's, it confines itself (DecodeConfinement), answers Ready, reads one
// request, decodes the movie from memory and reduces it to features (readSessionVideo), answers
// them or a fixed reason, and exits. Whatever a movie does to its worker, no other movie is in
// that process, and the starter it came from never saw one. FFmpeg's own log lines go to the
// server as Log messages, a few a movie.
//
// Arguments after --video-worker: --cpu-seconds N and --memory-mib N (each worker's budget),
// and, for tests only, --abort-after-reading (a worker aborts once it has the movie, as a crash
// would).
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
// Runs the starter until the server closes its control socket (then exits 0). Nonzero when it
// could not start: bad arguments (2), no landmark model (3). A worker that cannot confine
// itself exits 4 without reading its movie.
int runVideoWorker(int argc, char** argv);
