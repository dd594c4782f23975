// Decoding of the model's leaf stream into one byte per leaf value: a validated prefix code
// with a lookup table that resolves up to kTableBits bits per step, the plain bit-by-bit tree
// walk that defines which values the stream holds, and a two-part decode that lets a second
// thread take the far end of the stream.
//
// The code's 255 shortest codes (its most frequent values) get a byte each, in order of code
// length; the rest share the byte kEscape and are listed beside the bytes with their
// positions. The embedded model's 432 values leave about one value in 16,000 escaped, so the
// decoded stream takes a byte per value and no float is materialised per leaf.
//
// Threads: a PrefixCode is read-only once built and may be shared; each decoder is used by
// one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dlibwrapper/HuffmanCode.h"

namespace kyvorinfo::morlin {

using LeafByte = uint8_t;
constexpr LeafByte kEscape = 255;

struct CodeEntry {
  int32_t symbol = 0;
  CodeBits bits;
};

// A value decoded as kEscape: where it is in the stream's values, and its code-table entry.
struct LeafEscape {
  uint64_t at = 0;
  uint32_t entry = 0;
};

// A complete prefix code over the stored code-table entries: every bit sequence leads to
// exactly one entry, so decoding always ends at a leaf and never leaves the tree.
class PrefixCode {
 public:
  static constexpr unsigned kTableBits = 12;

  // None, with the reason in `error`, unless the entries form a complete prefix code whose
  // decoded values (symbol times step) are finite.
  static std::optional<PrefixCode> build(const std::vector<CodeEntry>& entries, float step, std::string& error);

  // The leaf value of each entry, in the code table's order.
  const std::vector<float>& values() const { return values_; }
  // The leaf value of each byte; kEscape's is 0.
  const std::vector<float>& byteValues() const { return byteValues_; }
  LeafByte byteOf(uint32_t entry) const { return bytes_[entry]; }

 private:
  friend class TableLeafDecoder;
  struct Node {
    int32_t child[2] = {-1, -1};
    uint32_t entry = 0;
  };
  // A table slot names either a whole code (length > 0) or the inner node reached after
  // kTableBits bits, from which longer codes continue bit by bit.
  struct Slot {
    uint32_t entry = 0;
    uint32_t length = 0;
    uint32_t node = 0;
  };

  // Several short codes with bytes of their own, resolved by one kTableBits-bit look-up:
  // `count` bytes (0 when the first code is longer than the table or escaped) taking `bits`
  // bits in all.
  static constexpr unsigned kValuesPerSlot = 4;
  struct MultiSlot {
    LeafByte bytes[kValuesPerSlot] = {};
    uint8_t count = 0;
    uint8_t bits = 0;
  };

  PrefixCode() = default;
  bool addCode(const CodeEntry& entry, uint32_t index, std::string& error);
  bool checkComplete(std::string& error) const;
  void assignBytes(const std::vector<CodeEntry>& entries);
  void fillTable();

  std::vector<Node> nodes_;
  std::vector<float> values_;
  std::vector<LeafByte> bytes_;
  std::vector<float> byteValues_;
  std::vector<Slot> table_;
  std::vector<MultiSlot> multiTable_;
};

// Table-driven decoder over a stream, from a given bit position; it keeps its position
// across calls. Bits past the stream's end read as 0, so a stream cut short shows as a
// position beyond the end. Escaped values are appended to `escapes`, their positions
// counted in values from the decoder's start, skipped values included.
class TableLeafDecoder {
 public:
  TableLeafDecoder(const PrefixCode& code, std::span<const uint8_t> stream, std::vector<LeafEscape>& escapes)
      : code_(code), stream_(stream), escapes_(escapes) {}
  // Fills `out` with the next bytes; false once the codes run past the stream's end.
  bool decode(std::span<LeafByte> out);
  // Decodes whole codes into `out` until the position reaches `bitPosition` or `out` is
  // full; answers how many it stored.
  uint64_t decodeUntil(uint64_t bitPosition, std::span<LeafByte> out);
  // The same steps without storing, for at most `maxCodes` codes; answers how many it passed.
  uint64_t skipUntil(uint64_t bitPosition, uint64_t maxCodes);
  uint64_t bitsUsed() const { return position_; }

 private:
  template <bool Store>
  uint64_t run(uint64_t bitLimit, LeafByte* out, uint64_t room);
  uint64_t window(uint64_t bitPosition) const;
  bool bit(uint64_t bitPosition) const;
  uint32_t decodeOne();

  const PrefixCode& code_;
  std::span<const uint8_t> stream_;
  std::vector<LeafEscape>& escapes_;
  uint64_t valuesPassed_ = 0;
  uint64_t position_ = 0;
};

// Decodes out.size() bytes from the start of `stream` with up to `workers` threads (the
// calling one included): while the caller decodes the stream's first part, a second thread
// skips over it to the code boundary where that part ends and decodes the rest from there.
// Every byte lands in its place in `out`, the escapes in `escapes` in stream order; nothing
// else of that size is allocated. Answers the bits the codes take, or none when the stream
// ends before its last code.
std::optional<uint64_t> decodeLeafStream(const PrefixCode& code, std::span<const uint8_t> stream,
                                         std::span<LeafByte> out, std::vector<LeafEscape>& escapes,
                                         unsigned workers);

// The reference decoder: one bit per step down the code tree from its root, whose leaves
// hold entry indices.
class BitSerialLeafDecoder {
 public:
  BitSerialLeafDecoder(const HuffmanTree& root, const PrefixCode& code, std::span<const uint8_t> stream)
      : root_(root), code_(code), stream_(stream) {}
  bool decode(std::span<LeafByte> out, std::vector<LeafEscape>& escapes);
  uint64_t bitsUsed() const { return position_; }

 private:
  const HuffmanTree& root_;
  const PrefixCode& code_;
  std::span<const uint8_t> stream_;
  uint64_t position_ = 0;
};

}  // namespace kyvorinfo::morlin
