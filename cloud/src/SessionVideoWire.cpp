/*
 * Encodes and decodes the messages between the server and a video worker through two helpers.
 * Writer appends little-endian integers and the bit patterns of doubles. Reader takes them off the
 * front, and once it fails it stays failed and every later read returns zero. Each decoder reads
 * all its fields, adds range checks with require, and answers only when nothing failed and every
 * byte was consumed. The frame layout in writeFrame and readFrame must stay in step with the size
 * constants, since maxEncodedSessionVideoBytes and maxPayloadBytes bound what the server accepts
 * from a worker.
 */
#include "SessionVideoWire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kRequestMagic = 0x5152564B;  // "KVRQ"
constexpr uint32_t kVideoMagic = 0x3156534B;    // "KSV1"
constexpr size_t kThumbnailBytes = 32 * 32;
constexpr int kMaxPictureSide = 8192;
constexpr double kMaxCoordinate = 1e6;
constexpr double kMaxMilliseconds = 1e10;
// Magic, width, height and frame count, 4 bytes each.
constexpr size_t kVideoHeaderBytes = 4 + 4 + 4 + 4;
// The fields every frame carries, as writeFrame writes them: time 8, face flag 1, change 8,
// background 3 x 8, thumbnail length 2 and grain 8, 51 bytes in all.
constexpr size_t kFrameBytesWithoutFace = 8 + 1 + 8 + 3 * 8 + 2 + 8;
// Added only for a frame with a face: 68 points of two doubles, the front colour, and 2 bytes per
// side profile value.
constexpr size_t kFaceBytes = 68 * 2 * 8 + 3 * 8 + kSideLines * kSideSteps * 2;
// A frame whose grain was not measured carries this.
constexpr double kUnmeasured = -1;
// Side profile brightness (0..255) in 1/256 steps.
constexpr double kSideScale = 256;

class Writer {
 public:
  template <typename Integer>
  void integer(Integer value) {
    for (size_t i = 0; i < sizeof(Integer); ++i) {
      // Casting to uint64_t first makes a negative signed value come out as two's complement
      // bytes, lowest byte first.
      bytes_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    }
  }
  void real(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    integer(bits);
  }
  void raw(const std::vector<uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads values off the front of the bytes; once anything is missing or out of range it stays
// failed and every later read answers zero.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  template <typename Integer>
  Integer integer() {
    if (!take(sizeof(Integer))) return 0;
    uint64_t value = 0;
    // take has already moved at_ past the value, so the value's bytes start sizeof(Integer) back.
    for (size_t i = 0; i < sizeof(Integer); ++i) value |= static_cast<uint64_t>(bytes_[at_ - sizeof(Integer) + i]) << (8 * i);
    return static_cast<Integer>(value);
  }
  // A finite real within [low, high].
  double real(double low, double high) {
    const auto bits = integer<uint64_t>();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value < low || value > high) failed_ = true;
    return failed_ ? 0 : value;
  }
  std::vector<uint8_t> raw(size_t count) {
    if (!take(count)) return {};
    return {bytes_ + at_ - count, bytes_ + at_};
  }
  void require(bool condition) { failed_ = failed_ || !condition; }
  bool whole() const { return !failed_ && at_ == size_; }
  bool failed() const { return failed_; }

 private:
  bool take(size_t count) {
    // at_ never passes size_, so size_ - at_ cannot wrap.
    if (failed_ || size_ - at_ < count) {
      failed_ = true;
      return false;
    }
    at_ += count;
    return true;
  }
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool failed_ = false;
};

void writeRgb(Writer& out, const VideoRgb& rgb) {
  for (double channel : rgb) out.real(channel);
}

VideoRgb readRgb(Reader& in) { return {in.real(0, 255), in.real(0, 255), in.real(0, 255)}; }

void writeSides(Writer& out, const SideProfiles& sides) {
  for (const SideProfile& line : sides) {
    for (float value : line) {
      // 100.5 is sent as 25728 and read back as 100.5; non-finite or negative values go as 0, and
      // values from about 255.996 up are held at 65535.
      const double scaled = std::isfinite(value) ? std::clamp(value * kSideScale, 0.0, 65535.0) : 0.0;
      out.integer(static_cast<uint16_t>(std::lround(scaled)));
    }
  }
}

SideProfiles readSides(Reader& in) {
  SideProfiles sides{};
  for (SideProfile& line : sides) {
    for (float& value : line) value = static_cast<float>(in.integer<uint16_t>() / kSideScale);
  }
  return sides;
}

void writeFrame(Writer& out, const VideoFrameFeatures& frame) {
  out.integer(frame.ms);
  out.integer<uint8_t>(frame.face ? 1 : 0);
  out.real(frame.change);
  writeRgb(out, frame.background);
  if (frame.face) {
    for (const VideoPoint& point : frame.points) {
      out.real(point.x);
      out.real(point.y);
    }
    writeRgb(out, frame.front);
    writeSides(out, frame.sides);
  }
  out.integer(static_cast<uint16_t>(frame.thumbnail.size()));
  out.raw(frame.thumbnail);
  // A grain that is not finite goes as kUnmeasured, and readFrame then leaves frame.grain at its
  // default.
  out.real(std::isfinite(frame.grain) ? frame.grain : kUnmeasured);
}

VideoFrameFeatures readFrame(Reader& in) {
  VideoFrameFeatures frame;
  frame.ms = in.integer<int64_t>();
  // A failed check only marks the reader, so the rest of the frame still fills with zeros and the
  // decoder's final whole() test discards it.
  in.require(std::fabs(static_cast<double>(frame.ms)) <= kMaxMilliseconds);
  const auto face = in.integer<uint8_t>();
  in.require(face <= 1);
  frame.face = face == 1;
  frame.change = in.real(0, 255);
  frame.background = readRgb(in);
  if (frame.face) {
    for (VideoPoint& point : frame.points) {
      point.x = in.real(-kMaxCoordinate, kMaxCoordinate);
      point.y = in.real(-kMaxCoordinate, kMaxCoordinate);
    }
    frame.front = readRgb(in);
    frame.sides = readSides(in);
  }
  const auto thumbnailBytes = in.integer<uint16_t>();
  in.require(thumbnailBytes == 0 || thumbnailBytes == kThumbnailBytes);
  // After a failure no bytes are asked for the thumbnail.
  frame.thumbnail = in.raw(in.failed() ? 0 : thumbnailBytes);
  const double grain = in.real(kUnmeasured, 255);
  if (grain >= 0) frame.grain = grain;
  return frame;
}

// Ready carries nothing and Refused one reason byte, so any longer length for them is refused.
size_t maxPayloadBytes(WorkerMessageKind kind, int64_t maxFrames) {
  switch (kind) {
    case WorkerMessageKind::Ready: return 0;
    case WorkerMessageKind::Log: return kMaxWorkerLogBytes;
    case WorkerMessageKind::Video: return maxEncodedSessionVideoBytes(maxFrames);
    case WorkerMessageKind::Refused: return 1;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> encodeVideoRequestHeader(const VideoRequestHeader& header) {
  Writer out;
  out.integer(kRequestMagic);
  // The header totals 68 bytes, kVideoRequestHeaderBytes: magic 4, maxFrames 8, four int32 fields
  // 16, and five 8-byte fields 40.
  out.integer(header.limits.maxFrames);
  out.integer(static_cast<int32_t>(header.limits.maxSide));
  out.integer(static_cast<int32_t>(header.limits.faceSearchEvery));
  out.integer(static_cast<int32_t>(header.limits.stillFaceSearchEvery));
  out.integer(static_cast<int32_t>(header.limits.fitEvery));
  out.real(header.limits.maxStillDifference);
  out.integer(header.limits.maxPixels);
  out.integer(header.limits.maxDurationMs);
  out.real(header.limits.maxFrameRate);
  out.integer(header.movieBytes);
  return out.take();
}

std::optional<VideoRequestHeader> decodeVideoRequestHeader(const uint8_t* bytes, size_t size) {
  Reader in(bytes, size);
  VideoRequestHeader header;
  in.require(in.integer<uint32_t>() == kRequestMagic);
  header.limits.maxFrames = in.integer<int64_t>();
  header.limits.maxSide = in.integer<int32_t>();
  header.limits.faceSearchEvery = in.integer<int32_t>();
  header.limits.stillFaceSearchEvery = in.integer<int32_t>();
  header.limits.fitEvery = in.integer<int32_t>();
  header.limits.maxStillDifference = in.real(0, 255);
  header.limits.maxPixels = in.integer<int64_t>();
  header.limits.maxDurationMs = in.integer<int64_t>();
  header.limits.maxFrameRate = in.real(0, 1000);
  header.movieBytes = in.integer<uint64_t>();
  in.require(header.movieBytes <= kMaxWorkerMovieBytes && header.limits.maxFrames >= 0);
  // A buffer longer than the header fails too, since every byte must be consumed.
  if (!in.whole()) return std::nullopt;
  return header;
}

std::vector<uint8_t> encodeWorkerMessage(WorkerMessageKind kind, const std::vector<uint8_t>& payload) {
  Writer out;
  out.integer(static_cast<uint8_t>(kind));
  out.integer(static_cast<uint32_t>(payload.size()));
  out.raw(payload);
  return out.take();
}

std::optional<WorkerMessageHeader> decodeWorkerMessageHeader(const uint8_t* bytes, int64_t maxFrames) {
  // The caller must supply kWorkerMessageHeaderBytes readable bytes: a kind byte and a 32-bit
  // length.
  Reader in(bytes, kWorkerMessageHeaderBytes);
  const auto kind = static_cast<WorkerMessageKind>(in.integer<uint8_t>());
  const auto length = in.integer<uint32_t>();
  for (WorkerMessageKind known : {WorkerMessageKind::Ready, WorkerMessageKind::Log, WorkerMessageKind::Video,
                                  WorkerMessageKind::Refused}) {
    // A kind byte outside the four known ones matches none of them and gives nothing.
    if (kind == known && length <= maxPayloadBytes(kind, maxFrames)) return WorkerMessageHeader{kind, length};
  }
  return std::nullopt;
}

std::vector<uint8_t> encodeSessionVideo(const SessionVideo& video) {
  Writer out;
  out.integer(kVideoMagic);
  out.integer(static_cast<int32_t>(video.width));
  out.integer(static_cast<int32_t>(video.height));
  out.integer(static_cast<uint32_t>(video.frames.size()));
  for (const VideoFrameFeatures& frame : video.frames) writeFrame(out, frame);
  return out.take();
}

std::optional<SessionVideo> decodeSessionVideo(const uint8_t* bytes, size_t size, int64_t maxFrames) {
  Reader in(bytes, size);
  SessionVideo video;
  in.require(in.integer<uint32_t>() == kVideoMagic);
  video.width = in.integer<int32_t>();
  video.height = in.integer<int32_t>();
  in.require(video.width > 0 && video.width <= kMaxPictureSide && video.height > 0 && video.height <= kMaxPictureSide);
  const auto frames = in.integer<uint32_t>();
  // A negative maxFrames allows no frames at all.
  in.require(frames <= static_cast<uint64_t>(std::max<int64_t>(maxFrames, 0)));
  // The loop stops at the first failure, so a large frame count on short bytes ends early.
  for (uint32_t i = 0; i < frames && !in.failed(); ++i) video.frames.push_back(readFrame(in));
  if (!in.whole()) return std::nullopt;
  return video;
}

size_t maxEncodedSessionVideoBytes(int64_t maxFrames) {
  const auto frames = static_cast<size_t>(std::max<int64_t>(maxFrames, 0));
  // For 3600 frames this is 16 + 3600 x (51 + kFaceBytes + 1024) bytes, with every frame counted
  // as having a face and a thumbnail.
  return kVideoHeaderBytes + frames * (kFrameBytesWithoutFace + kFaceBytes + kThumbnailBytes);
}
