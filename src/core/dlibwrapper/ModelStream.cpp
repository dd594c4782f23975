/*
 * Writes fixed-size values and raw byte runs to an ostream, and reads them back from a
 * ModelCursor, in the host's width and byte order with no framing. Reads never step past the
 * cursor's end. With too few bytes left, a single value stays unchanged, a vector is left all
 * zeros, and the position does not move. No function returns a status, so a caller finds
 * truncation by checking the cursor afterwards.
 */
#include "dlibwrapper/ModelStream.h"

#include <cstring>

namespace kyvorinfo::morlin {
namespace {

template <typename T>
void writeRaw(std::ostream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
void readRaw(ModelCursor& in, T& value) {
  // With 3 bytes remaining, reading a uint64_t leaves both value and position as they were.
  if (in.remaining() < sizeof value) return;
  std::memcpy(&value, in.here(), sizeof value);
  in.position += sizeof value;
}

}  // namespace

void write_single_value(std::ostream& out, uint64_t value) { writeRaw(out, value); }
void write_single_value(std::ostream& out, float value) { writeRaw(out, value); }
void write_single_value(std::ostream& out, uint8_t value) { writeRaw(out, value); }
void write_single_value(std::ostream& out, uint16_t value) { writeRaw(out, value); }
void write_single_value(std::ostream& out, int32_t value) { writeRaw(out, value); }

void write_char_vec(std::ostream& out, const std::vector<uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void read_single_value(ModelCursor& in, uint64_t& value) { readRaw(in, value); }
void read_single_value(ModelCursor& in, float& value) { readRaw(in, value); }
void read_single_value(ModelCursor& in, uint8_t& value) { readRaw(in, value); }
void read_single_value(ModelCursor& in, uint16_t& value) { readRaw(in, value); }
void read_single_value(ModelCursor& in, int32_t& value) { readRaw(in, value); }

void read_char_vec(ModelCursor& in, std::vector<uint8_t>& bytes, size_t count) {
  // Sized and zeroed first, so a short read still yields count bytes, all 0.
  bytes.assign(count, 0);
  if (in.remaining() < count) return;
  if (count > 0) std::memcpy(bytes.data(), in.here(), count);
  in.position += count;
}

void read_float_vec(ModelCursor& in, std::vector<float>& floats, size_t count) {
  floats.assign(count, 0.0f);
  // Dividing remaining, instead of multiplying count by 4, keeps a huge count from overflowing the
  // comparison.
  if (count > in.remaining() / sizeof(float)) return;
  if (count > 0) std::memcpy(floats.data(), in.here(), count * sizeof(float));
  in.position += count * sizeof(float);
}

}  // namespace kyvorinfo::morlin
