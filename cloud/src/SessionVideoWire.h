// What passes between the server and a video worker over their socket, and the bounds every
// reader checks. The server reads the worker's answers as untrusted as the movie itself: a
// worker the movie took over could write anything.
//
// Server to worker, once: a request header (limits and the movie's length), then the movie.
// Worker to server: messages, each a kind byte and a 32-bit length, then the payload:
//   Ready    (empty)         confined and waiting for its movie
//   Log      text            a line of FFmpeg's own log
//   Video    SessionVideo    the features of every frame (encodeSessionVideo)
//   Refused  one byte        the index of a reason of VideoRefusals.h
// Integers little-endian, reals as IEEE 754 binary64.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "SessionVideoReader.h"
#include "VideoFeatures.h"

inline constexpr size_t kVideoRequestHeaderBytes = 68;
inline constexpr uint64_t kMaxWorkerMovieBytes = 64u << 20;
inline constexpr size_t kWorkerMessageHeaderBytes = 5;
inline constexpr size_t kMaxWorkerLogBytes = 512;

enum class WorkerMessageKind : uint8_t { Ready = 'R', Log = 'L', Video = 'V', Refused = 'X' };

struct VideoRequestHeader {
  SessionVideoLimits limits;
  uint64_t movieBytes = 0;
};

std::vector<uint8_t> encodeVideoRequestHeader(const VideoRequestHeader& header);
// Nothing unless the bytes are a request header with a movie no longer than kMaxWorkerMovieBytes.
std::optional<VideoRequestHeader> decodeVideoRequestHeader(const uint8_t* bytes, size_t size);

std::vector<uint8_t> encodeWorkerMessage(WorkerMessageKind kind, const std::vector<uint8_t>& payload);
struct WorkerMessageHeader {
  WorkerMessageKind kind;
  uint32_t length;
};
// Nothing for an unknown kind or a length beyond what the kind may carry for a video of at most
// `maxFrames` frames.
std::optional<WorkerMessageHeader> decodeWorkerMessageHeader(const uint8_t* bytes, int64_t maxFrames);

std::vector<uint8_t> encodeSessionVideo(const SessionVideo& video);
// Nothing unless the bytes are exactly one encoded video of at most `maxFrames` frames whose
// every value is finite and within its range (colours and change 0..255, thumbnails empty or
// 32 x 32, points and times within bounds no genuine video comes near).
std::optional<SessionVideo> decodeSessionVideo(const uint8_t* bytes, size_t size, int64_t maxFrames);
// The longest encoding of a video of `maxFrames` frames.
size_t maxEncodedSessionVideoBytes(int64_t maxFrames);
