// The only kinds of movie the cloud decodes, in one table: what a device sends. The library's
// recording is H.264 in a QuickTime/MP4 file; a browser records VP8 or VP9 in WebM. Anything
// else (other containers, other codecs, playlists that name further files) is refused before
// any demuxer or decoder but these few sees its bytes.
//
// Thread safety: read-only data and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AcceptedCodec {
  AVCodecID id;
  const char* decoder;  // FFmpeg's own decoder of it, by name (never an external library's)
};

struct AcceptedContainer {
  const char* demuxer;                // FFmpeg's short name, forced: no probing among all demuxers
  std::vector<AcceptedCodec> codecs;  // of its video stream
};

// The container whose signature the movie's first bytes carry; nullptr for any other.
const AcceptedContainer* acceptedContainerOf(const uint8_t* bytes, size_t size);
// The accepted codec of `id` in `container`; nullptr when the container may not hold it.
const AcceptedCodec* acceptedCodecOf(const AcceptedContainer& container, AVCodecID id);

// FFmpeg's comma-separated whitelists built from the table, for its own checks behind ours.
std::string acceptedFormatWhitelist();
std::string acceptedCodecWhitelist();
