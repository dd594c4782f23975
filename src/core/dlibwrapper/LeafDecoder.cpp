#include "dlibwrapper/LeafDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <thread>

namespace kyvorinfo::morlin {

namespace {
constexpr int32_t kLeafMark = -2;  // child index of a leaf, unlike a fresh inner node's -1
}  // namespace

std::optional<PrefixCode> PrefixCode::build(const std::vector<CodeEntry>& entries, float step, std::string& error) {
  PrefixCode code;
  code.nodes_.emplace_back();
  code.values_.reserve(entries.size());
  for (const CodeEntry& entry : entries) {
    if (!code.addCode(entry, static_cast<uint32_t>(code.values_.size()), error)) return std::nullopt;
    const float value = static_cast<float>(entry.symbol) * step;
    if (!std::isfinite(value)) {
      error = "code table: symbol " + std::to_string(entry.symbol) + " times the step is not a finite value";
      return std::nullopt;
    }
    code.values_.push_back(value);
  }
  if (!code.checkComplete(error)) return std::nullopt;
  code.assignBytes(entries);
  code.fillTable();
  return code;
}

// A shorter code is a more frequent value: the shortest codes get the bytes, ties in table order.
void PrefixCode::assignBytes(const std::vector<CodeEntry>& entries) {
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&entries](uint32_t a, uint32_t b) { return entries[a].bits.size() < entries[b].bits.size(); });
  bytes_.assign(entries.size(), kEscape);
  byteValues_.assign(size_t{kEscape} + 1, 0.0f);
  for (size_t rank = 0; rank < order.size() && rank < kEscape; ++rank) {
    bytes_[order[rank]] = static_cast<LeafByte>(rank);
    byteValues_[rank] = values_[order[rank]];
  }
}

bool PrefixCode::addCode(const CodeEntry& entry, uint32_t index, std::string& error) {
  if (entry.bits.empty()) {
    error = "code table: symbol " + std::to_string(entry.symbol) + " has an empty code";
    return false;
  }
  size_t node = 0;
  for (bool bit : entry.bits) {
    if (nodes_[node].child[0] == kLeafMark) break;
    const int side = bit ? 1 : 0;
    if (nodes_[node].child[side] < 0) {
      nodes_[node].child[side] = static_cast<int32_t>(nodes_.size());
      nodes_.emplace_back();  // may move the nodes: no reference into nodes_ is held here
    }
    node = static_cast<size_t>(nodes_[node].child[side]);
  }
  Node& end = nodes_[node];
  if (end.child[0] == kLeafMark || end.child[0] >= 0 || end.child[1] >= 0) {
    error = "code table is not a prefix code: the code of symbol " + std::to_string(entry.symbol) +
            " shares a path with another code";
    return false;
  }
  end.child[0] = end.child[1] = kLeafMark;
  end.entry = index;
  return true;
}

bool PrefixCode::checkComplete(std::string& error) const {
  for (const Node& node : nodes_) {
    const bool leaf = node.child[0] == kLeafMark;
    if (!leaf && (node.child[0] < 0 || node.child[1] < 0)) {
      error = "code table is not a complete prefix code: some bit sequences decode to no symbol";
      return false;
    }
  }
  return true;
}

void PrefixCode::fillTable() {
  table_.resize(size_t{1} << kTableBits);
  for (uint32_t prefix = 0; prefix < table_.size(); ++prefix) {
    uint32_t node = 0;
    uint32_t depth = 0;
    while (nodes_[node].child[0] != kLeafMark && depth < kTableBits) {
      const uint32_t bit = (prefix >> (kTableBits - 1 - depth)) & 1u;
      node = static_cast<uint32_t>(nodes_[node].child[bit]);
      ++depth;
    }
    const bool leaf = nodes_[node].child[0] == kLeafMark;
    table_[prefix] = leaf ? Slot{nodes_[node].entry, depth, 0} : Slot{0, 0, node};
  }
  // Chains of whole codes within each prefix, from the single-code slots.
  multiTable_.resize(table_.size());
  for (uint32_t prefix = 0; prefix < multiTable_.size(); ++prefix) {
    MultiSlot& multi = multiTable_[prefix];
    uint32_t used = 0;
    while (multi.count < kValuesPerSlot) {
      const uint32_t rest = (prefix << used) & ((1u << kTableBits) - 1);  // remaining bits, zero-filled
      const Slot& slot = table_[rest];
      if (slot.length == 0 || used + slot.length > kTableBits || bytes_[slot.entry] == kEscape) break;
      multi.bytes[multi.count++] = bytes_[slot.entry];
      used += slot.length;
    }
    multi.bits = static_cast<uint8_t>(used);
  }
}

// 64 stream bits starting at bitPosition, most significant first; bits past the end read 0.
uint64_t TableLeafDecoder::window(uint64_t bitPosition) const {
  const uint64_t byte = bitPosition / 8;
  uint64_t bytes = 0;
  if (byte + 8 <= stream_.size()) {
    std::memcpy(&bytes, stream_.data() + byte, 8);
    bytes = __builtin_bswap64(bytes);
  } else {
    for (uint64_t i = 0; i < 8; ++i) {
      bytes <<= 8;
      if (byte + i < stream_.size()) bytes |= stream_[byte + i];
    }
  }
  return bytes << (bitPosition % 8);
}

bool TableLeafDecoder::bit(uint64_t bitPosition) const {
  const uint64_t byte = bitPosition / 8;
  return byte < stream_.size() && ((stream_[byte] >> (7 - bitPosition % 8)) & 1u);
}

uint32_t TableLeafDecoder::decodeOne() {
  const PrefixCode::Slot& slot = code_.table_[window(position_) >> (64 - PrefixCode::kTableBits)];
  if (slot.length > 0) {
    position_ += slot.length;
    return slot.entry;
  }
  // Rare long code: finish it one bit at a time. The code is complete, so this ends.
  position_ += PrefixCode::kTableBits;
  uint32_t node = slot.node;
  while (code_.nodes_[node].child[0] != kLeafMark) {
    node = static_cast<uint32_t>(code_.nodes_[node].child[bit(position_) ? 1 : 0]);
    ++position_;
  }
  return code_.nodes_[node].entry;
}

template <bool Store>
uint64_t TableLeafDecoder::run(uint64_t bitLimit, LeafByte* out, uint64_t room) {
  // Whole slots while `room` allows kValuesPerSlot more (a slot always writes that many, of
  // which `count` are kept), single codes after that. Storing or not, the steps are the same,
  // so two decoders from one position stop at the same code boundary.
  uint64_t codes = 0;
  while (codes < room && position_ < bitLimit) {
    const PrefixCode::MultiSlot& multi = code_.multiTable_[window(position_) >> (64 - PrefixCode::kTableBits)];
    if (multi.count == 0 || room - codes < PrefixCode::kValuesPerSlot) {
      const uint32_t entry = decodeOne();
      if constexpr (Store) {
        out[codes] = code_.bytes_[entry];
        if (out[codes] == kEscape) escapes_.push_back({valuesPassed_ + codes, entry});
      }
      ++codes;
      continue;
    }
    if constexpr (Store) std::memcpy(out + codes, multi.bytes, sizeof multi.bytes);
    codes += multi.count;
    position_ += multi.bits;
  }
  valuesPassed_ += codes;
  return codes;
}

bool TableLeafDecoder::decode(std::span<LeafByte> out) {
  run<true>(UINT64_MAX, out.data(), out.size());
  return position_ <= uint64_t{stream_.size()} * 8;
}

uint64_t TableLeafDecoder::decodeUntil(uint64_t bitPosition, std::span<LeafByte> out) {
  return run<true>(bitPosition, out.data(), out.size());
}

uint64_t TableLeafDecoder::skipUntil(uint64_t bitPosition, uint64_t maxCodes) {
  return run<false>(bitPosition, nullptr, maxCodes);
}

namespace {

// Below this many values a second thread costs more than it saves.
constexpr size_t kMinParallelValues = size_t{1} << 21;

// The caller's share of the stream's bits. The helper first skips over the caller's part,
// which is cheaper than decoding it, and then decodes the rest; with skipping at a third of
// the cost of decoding, both finish together when the caller's part is 1 / (2 - 1/3) of it.
constexpr double kCallerShare = 0.6;

}  // namespace

std::optional<uint64_t> decodeLeafStream(const PrefixCode& code, std::span<const uint8_t> stream,
                                         std::span<LeafByte> out, std::vector<LeafEscape>& escapes,
                                         unsigned workers) {
  if (workers < 2 || out.size() < kMinParallelValues) {
    TableLeafDecoder decoder(code, stream, escapes);
    if (!decoder.decode(out)) return std::nullopt;
    return decoder.bitsUsed();
  }
  // The caller decodes up to the first code boundary at or past the split; the helper skips
  // to that same boundary (both step alike from bit 0 with the same room). Whichever gets
  // there first decides who decodes the rest: the helper, when it was quick enough, or the
  // caller itself, when the machine had no core to spare. The two never write the same byte.
  enum Tail { Open, Helper, Caller };
  std::atomic<int> tail{Open};
  const uint64_t split = static_cast<uint64_t>(static_cast<double>(stream.size()) * 8 * kCallerShare);
  bool helperOk = true;
  uint64_t helperEnd = 0;
  std::vector<LeafEscape> helperEscapes;
  std::thread helper([&] {
    TableLeafDecoder decoder(code, stream, helperEscapes);
    const uint64_t skipped = decoder.skipUntil(split, out.size());
    int open = Open;
    if (!tail.compare_exchange_strong(open, Helper)) return;
    helperOk = decoder.decode(out.subspan(skipped));
    helperEnd = decoder.bitsUsed();
  });
  TableLeafDecoder decoder(code, stream, escapes);
  const uint64_t head = decoder.decodeUntil(split, out);
  int open = Open;
  const bool callerTakesTail = tail.compare_exchange_strong(open, Caller);
  const bool callerOk = !callerTakesTail || decoder.decode(out.subspan(head));
  helper.join();
  if (!callerOk || !helperOk) return std::nullopt;
  if (callerTakesTail) return decoder.bitsUsed();
  escapes.insert(escapes.end(), helperEscapes.begin(), helperEscapes.end());
  return helperEnd;
}

bool BitSerialLeafDecoder::decode(std::span<LeafByte> out, std::vector<LeafEscape>& escapes) {
  const uint64_t bitCount = uint64_t{stream_.size()} * 8;
  for (size_t i = 0; i < out.size(); ++i) {
    const HuffmanTree* node = &root_;
    while (node->left || node->right) {
      if (position_ >= bitCount) return false;
      const bool bit = (stream_[position_ / 8] >> (7 - position_ % 8)) & 1u;
      node = bit ? node->right.get() : node->left.get();
      ++position_;
      if (!node) return false;
    }
    const auto entry = static_cast<uint32_t>(node->value);
    out[i] = code_.byteOf(entry);
    if (out[i] == kEscape) escapes.push_back({i, entry});
  }
  return true;
}

}  // namespace kyvorinfo::morlin
