#include "AcceptedMovies.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cstring>

namespace {

struct Entry {
  AcceptedContainer container;
  // Where the container's signature stands in its first bytes.
  size_t signatureOffset;
  std::array<uint8_t, 4> signature;
};

// QuickTime/MP4 files begin with their "ftyp" box (size, then type); Matroska and WebM with the
// EBML header's identifier.
const std::array<Entry, 2>& table() {
  static const std::array<Entry, 2> entries = {{
      {{"mov", {{AV_CODEC_ID_H264, "h264"}}}, 4, {'f', 't', 'y', 'p'}},
      {{"matroska", {{AV_CODEC_ID_VP8, "vp8"}, {AV_CODEC_ID_VP9, "vp9"}}}, 0, {0x1A, 0x45, 0xDF, 0xA3}},
  }};
  return entries;
}

void appendListed(std::string& list, const char* names) {
  if (!list.empty()) list += ',';
  list += names;
}

}  // namespace

const AcceptedContainer* acceptedContainerOf(const uint8_t* bytes, size_t size) {
  for (const Entry& entry : table()) {
    const size_t end = entry.signatureOffset + entry.signature.size();
    if (size >= end && std::memcmp(bytes + entry.signatureOffset, entry.signature.data(), entry.signature.size()) == 0) {
      return &entry.container;
    }
  }
  return nullptr;
}

const AcceptedCodec* acceptedCodecOf(const AcceptedContainer& container, AVCodecID id) {
  for (const AcceptedCodec& codec : container.codecs) {
    if (codec.id == id) return &codec;
  }
  return nullptr;
}

std::string acceptedFormatWhitelist() {
  std::string list;
  for (const Entry& entry : table()) {
    // The demuxer's full name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm"): FFmpeg matches it.
    const AVInputFormat* format = av_find_input_format(entry.container.demuxer);
    appendListed(list, format != nullptr ? format->name : entry.container.demuxer);
  }
  return list;
}

std::string acceptedCodecWhitelist() {
  std::string list;
  for (const Entry& entry : table()) {
    for (const AcceptedCodec& codec : entry.container.codecs) appendListed(list, codec.decoder);
  }
  return list;
}
