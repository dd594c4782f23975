// Decoding of the model's leaf stream into leaf-value indices: a validated prefix code with
// a lookup table that resolves up to kTableBits bits per step, the plain bit-by-bit tree
// walk that defines which values the stream holds, and a two-part decode that lets a second
// thread take the far end of the stream.
//
// A decoded value is the index of its code-table entry; PrefixCode::values() turns an index
// into the leaf value (the entry's symbol times the quantisation step), so the decoded
// stream takes two bytes per value and no float is materialised per leaf.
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

using LeafIndex = uint16_t;
constexpr size_t kMaxCodeEntries = size_t{1} << 16;  // every index fits a LeafIndex

struct CodeEntry {
  int32_t symbol = 0;
  CodeBits bits;
};

// A complete prefix code over the stored code-table entries: every bit sequence leads to
// exactly one entry, so decoding always ends at a leaf and never leaves the tree.
class PrefixCode {
 public:
  static constexpr unsigned kTableBits = 12;

  // None, with the reason in `error`, unless the entries (at most kMaxCodeEntries) form a
  // complete prefix code whose decoded values (symbol times step) are finite.
  static std::optional<PrefixCode> build(const std::vector<CodeEntry>& entries, float step, std::string& error);

  // The leaf value of each entry index, in the code table's order.
  const std::vector<float>& values() const { return values_; }

 private:
  friend class TableLeafDecoder;
  struct Node {
    int32_t child[2] = {-1, -1};
    LeafIndex index = 0;
  };
  // A table slot names either a whole code (length > 0) or the inner node reached after
  // kTableBits bits, from which longer codes continue bit by bit.
  struct Slot {
    LeafIndex index = 0;
    uint16_t length = 0;
    uint32_t node = 0;
  };

  // Several short codes resolved by one kTableBits-bit look-up: `count` indices (0 when the
  // first code is longer than the table) taking `bits` bits in all.
  static constexpr unsigned kValuesPerSlot = 4;
  struct MultiSlot {
    LeafIndex indices[kValuesPerSlot] = {};
    uint8_t count = 0;
    uint8_t bits = 0;
  };

  PrefixCode() = default;
  bool addCode(const CodeEntry& entry, LeafIndex index, std::string& error);
  bool checkComplete(std::string& error) const;
  void fillTable();

  std::vector<Node> nodes_;
  std::vector<float> values_;
  std::vector<Slot> table_;
  std::vector<MultiSlot> multiTable_;
};

// Table-driven decoder over a stream, from a given bit position; it keeps its position
// across calls. Bits past the stream's end read as 0, so a stream cut short shows as a
// position beyond the end.
class TableLeafDecoder {
 public:
  TableLeafDecoder(const PrefixCode& code, std::span<const uint8_t> stream, uint64_t bitPosition = 0)
      : code_(code), stream_(stream), position_(bitPosition) {}
  // Fills `out` with the next indices; false once the codes run past the stream's end.
  bool decode(std::span<LeafIndex> out);
  // Decodes whole codes into `out` until the position reaches `bitPosition` or `out` is
  // full; answers how many it stored.
  uint64_t decodeUntil(uint64_t bitPosition, std::span<LeafIndex> out);
  // The same steps without storing, for at most `maxCodes` codes; answers how many it passed.
  uint64_t skipUntil(uint64_t bitPosition, uint64_t maxCodes);
  uint64_t bitsUsed() const { return position_; }

 private:
  template <bool Store>
  uint64_t run(uint64_t bitLimit, LeafIndex* out, uint64_t room);
  uint64_t window(uint64_t bitPosition) const;
  bool bit(uint64_t bitPosition) const;
  LeafIndex decodeOne();

  const PrefixCode& code_;
  std::span<const uint8_t> stream_;
  uint64_t position_ = 0;
};

// Decodes out.size() indices from the start of `stream` with up to `workers` threads (the
// calling one included): while the caller decodes the stream's first part, a second thread
// skips over it to the code boundary where that part ends and decodes the rest from there.
// Every index lands in its place in `out`; nothing else of that size is allocated. Answers
// the bits the codes take, or none when the stream ends before its last code.
std::optional<uint64_t> decodeLeafStream(const PrefixCode& code, std::span<const uint8_t> stream,
                                         std::span<LeafIndex> out, unsigned workers);

// The reference decoder: one bit per step down the code tree from its root, whose leaves
// hold entry indices.
class BitSerialLeafDecoder {
 public:
  BitSerialLeafDecoder(const HuffmanTree& root, std::span<const uint8_t> stream) : root_(root), stream_(stream) {}
  bool decode(std::span<LeafIndex> out);
  uint64_t bitsUsed() const { return position_; }

 private:
  const HuffmanTree& root_;
  std::span<const uint8_t> stream_;
  uint64_t position_ = 0;
};

}  // namespace kyvorinfo::morlin
