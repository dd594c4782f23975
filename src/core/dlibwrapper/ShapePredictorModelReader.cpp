// Reading the compressed model. The whole file is checked before anything reaches the
// predictor, so a damaged or hostile file yields an error message and never a predictor
// that indexes outside its own vectors.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>

#include "dlibwrapper/LeafDecoder.h"
#include "dlibwrapper/ShapePredictorModel.h"

namespace kyvorinfo::morlin {
namespace {

constexpr const char* kSectionNames[kSectionCount] = {"header", "initial shape", "anchors", "deltas",
                                                      "splits", "code table", "leaf stream"};
constexpr uint64_t kMaxTreeDepth = 30;
constexpr uint64_t kMaxParts = 128;  // anchors are stored as signed bytes
constexpr uint64_t kMaxPoolSize = 65536;  // split indices are stored as 16 bits

// Multiplies the factors in 64 bits and answers nullopt as soon as one step overflows. For
// example, {8, parts} gives 8 × parts, and a header with huge counts yields nullopt rather than a
// wrapped size.
std::optional<uint64_t> product(std::initializer_list<uint64_t> factors) {
  uint64_t result = 1;
  for (uint64_t factor : factors) {
    if (__builtin_mul_overflow(result, factor, &result)) return std::nullopt;
  }
  return result;
}

bool allFinite(const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// Only TableTwoThreads asks the table decoder for a second thread; Table and BitSerial both pass
// 1.
unsigned decodingThreads(LeafDecoding decoding) { return decoding == LeafDecoding::TableTwoThreads ? 2 : 1; }

class ModelReader {
 public:
  ModelReader(ModelCursor& in, std::string& error, LeafDecoding decoding)
      : in_(in), error_(error), decoding_(decoding) {}

  bool read() {
    return readHeader() && readInitialShape() && readAnchors() && readDeltas() && readSplits() &&
           readCodeTable() && readLeafStream();
  }
  // The predictor as decoded, to be moved to its owner only when all is well.
  CompactShapePredictor& model() { return model_; }
  const ModelLayout& layout() const { return layout_; }

 private:
  // Always answers false, so a caller can write "return fail(...)" and stop reading with the
  // message in place.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Reads a section's length field and checks that its body is there.
  bool openSection(size_t index, uint64_t& length) {
    // Section numbers in messages start at 1, while `index` starts at 0.
    const std::string name = "section " + std::to_string(index + 1) + " (" + kSectionNames[index] + ")";
    // The offset is recorded before the length is checked, so the layout shows where a truncated
    // section began.
    layout_.sectionOffset[index] = in_.position;
    if (in_.remaining() < sizeof(uint64_t)) return fail("model truncated before " + name);
    read_single_value(in_, length);
    layout_.sectionLength[index] = length;
    // After this check, every read of `length` bytes in the section body stays inside the input,
    // so the raw memcpy calls below need no further bounds checks.
    if (length > in_.remaining()) {
      return fail("model truncated in " + name + ": " + std::to_string(length) + " bytes announced, " +
                  std::to_string(in_.remaining()) + " left");
    }
    return true;
  }

  bool openSection(size_t index, std::optional<uint64_t> expected) {
    uint64_t length = 0;
    if (!openSection(index, length)) return false;
    // A length that overflowed in product() arrives as nullopt and is rejected like any other
    // mismatch.
    if (!expected || length != *expected) {
      return fail("section " + std::to_string(index + 1) + " (" + kSectionNames[index] + "): length " +
                  std::to_string(length) + " does not match the header");
    }
    return true;
  }

  bool readHeader() {
    ModelHeader& h = layout_.header;
    if (!openSection(0, h.bodyLength)) return false;
    // Seven u64 fields and one f32 make 7 × 8 + 4 = 60 bytes, so none of the reads below can run
    // short.
    if (h.bodyLength != kHeaderBodyLength) {
      return fail("section 1 (header): length " + std::to_string(h.bodyLength) + ", expected 60");
    }
    for (uint64_t* field : {&h.userValue, &h.cascades, &h.treesPerCascade, &h.treeDepth, &h.featurePoolSize,
                            &h.parts, &h.levels}) {
      read_single_value(in_, *field);
    }
    read_single_value(in_, h.threshold);
    return checkHeader();
  }

  bool checkHeader() {
    const ModelHeader& h = layout_.header;
    // The depth limit keeps `1 << depth` far from overflow. A pool of at most 65536 lets every
    // valid 16-bit index, 0 to 65535, be used. Parts stay at or below 128 so each anchor fits a
    // signed byte.
    if (h.cascades == 0 || h.treesPerCascade == 0) return fail("header: no cascades or no trees");
    if (h.treeDepth > kMaxTreeDepth) return fail("header: tree depth " + std::to_string(h.treeDepth) + " too large");
    if (h.featurePoolSize == 0 || h.featurePoolSize > kMaxPoolSize) {
      return fail("header: feature-pool size " + std::to_string(h.featurePoolSize) + " out of range");
    }
    if (h.parts == 0 || h.parts > kMaxParts) return fail("header: part count " + std::to_string(h.parts) + " out of range");
    leavesPerTree_ = uint64_t{1} << h.treeDepth;
    // Every leaf value takes at least one bit of the file, which bounds what is allocated.
    const std::optional<uint64_t> values = product({h.cascades, h.treesPerCascade, leavesPerTree_, 2 * h.parts});
    if (!values || *values / 8 > in_.remaining()) return fail("header: more leaf values than the model can hold");
    // The predictor's storage is sized from the header before any section fills it. Later sections
    // write into this storage, and it is moved out only after every section has passed.
    model_ = CompactShapePredictor(ForestShape{h.cascades, h.treesPerCascade, h.treeDepth, h.featurePoolSize, h.parts});
    return true;
  }

  bool readInitialShape() {
    const uint64_t parts = layout_.header.parts;
    // The section must hold exactly two f32 values per part.
    if (!openSection(1, product({8, parts}))) return false;
    CompactShapePredictor::Shape& shape = model_.initialShape();
    std::memcpy(&shape(0), in_.here(), sizeof(float) * 2 * parts);
    in_.position += sizeof(float) * 2 * parts;
    // Finiteness is checked after the copy. On failure the half-filled model_ is simply discarded.
    if (!allFinite(&shape(0), 2 * parts)) return fail("section 2 (initial shape): value not finite");
    return true;
  }

  bool readAnchors() {
    const ModelHeader& h = layout_.header;
    if (!openSection(2, product({h.cascades, h.featurePoolSize}))) return false;
    const uint8_t* bytes = in_.here();
    model_.anchors().assign(h.cascades, CompactShapePredictor::Anchors(h.featurePoolSize));
    for (auto& anchors : model_.anchors()) {
      for (unsigned long& anchor : anchors) {
        // Reading the byte as signed turns 128 to 255 into negatives, which are rejected along
        // with indices at or beyond the part count.
        const int part = static_cast<int8_t>(*bytes++);
        if (part < 0 || static_cast<uint64_t>(part) >= h.parts) {
          return fail("section 3 (anchors): anchor " + std::to_string(part) + " names no part");
        }
        anchor = static_cast<unsigned long>(part);
      }
    }
    // The position moves only after every anchor has been accepted.
    in_.position += h.cascades * h.featurePoolSize;
    return true;
  }

  bool readDeltas() {
    const ModelHeader& h = layout_.header;
    // Each delta is two f32 values, 8 bytes, one per pool entry in each cascade.
    if (!openSection(3, product({8, h.cascades, h.featurePoolSize}))) return false;
    model_.deltas().assign(h.cascades, CompactShapePredictor::Deltas(h.featurePoolSize));
    for (auto& deltas : model_.deltas()) {
      for (dlib::vector<float, 2>& delta : deltas) {
        float xy[2];
        std::memcpy(xy, in_.here(), sizeof xy);
        in_.position += sizeof xy;
        if (!allFinite(xy, 2)) return fail("section 4 (deltas): value not finite");
        delta = dlib::vector<float, 2>(xy[0], xy[1]);
      }
    }
    return true;
  }

  bool readSplits() {
    const ModelHeader& h = layout_.header;
    // A complete tree of depth D has 2^D leaves and 2^D − 1 splits. For example, depth 5 gives 31
    // splits, and depth 0 gives a single leaf and no splits.
    const uint64_t splitsPerTree = leavesPerTree_ - 1;
    if (!openSection(4, product({8, h.cascades, h.treesPerCascade, splitsPerTree}))) return false;
    // The stored split is the in-memory one: two u16 indices and an f32, little-endian.
    static_assert(sizeof(CompactSplit) == 8);
    std::vector<CompactSplit>& splits = model_.splits();
    splits.resize(h.cascades * h.treesPerCascade * splitsPerTree);
    // The bytes are copied straight into the split array. This relies on the 8-byte size asserted
    // above and on the little-endian check in ModelStream.h.
    std::memcpy(splits.data(), in_.here(), sizeof(CompactSplit) * splits.size());
    in_.position += sizeof(CompactSplit) * splits.size();
    // Indices are checked after the copy, so the predictor never indexes past its feature pool.
    for (const CompactSplit& split : splits) {
      if (split.idx1 >= h.featurePoolSize || split.idx2 >= h.featurePoolSize) {
        return fail("section 5 (splits): pool index beyond the feature pool");
      }
    }
    return true;
  }

  bool readCodeTable() {
    uint64_t length = 0;
    if (!openSection(5, length)) return false;
    // The first 12 bytes are the f32 step and the u64 entry count.
    if (length < 12) return fail("section 6 (code table): length " + std::to_string(length) + " too short");
    const size_t end = in_.position + length;
    read_single_value(in_, layout_.step);
    read_single_value(in_, layout_.codeEntries);
    if (!std::isfinite(layout_.step)) return fail("section 6 (code table): quantisation step not finite");
    // Every entry takes at least 6 bytes: a 4-byte symbol, a 1-byte bit count and at least one
    // code byte. For example, a 72-byte section allows at most (72 − 12) / 6 = 10 entries. The
    // bound comes before the vector is allocated.
    if (layout_.codeEntries > (length - 12) / 6) {
      return fail("section 6 (code table): " + std::to_string(layout_.codeEntries) + " entries cannot fit");
    }
    std::vector<CodeEntry> entries(layout_.codeEntries);
    std::set<int32_t> symbols;
    for (CodeEntry& entry : entries) {
      if (!readCodeEntry(entry, end)) return false;
      // A repeated symbol is refused because two codes would decode to the same value.
      if (!symbols.insert(entry.symbol).second) {
        return fail("section 6 (code table): symbol " + std::to_string(entry.symbol) + " appears twice");
      }
    }
    // Any slack between the last entry and the announced section end is an error rather than being
    // skipped.
    if (in_.position != end) return fail("section 6 (code table): entries do not fill the section");
    // build receives error_ directly, so no message is set here when it returns nothing.
    code_ = PrefixCode::build(entries, layout_.step, error_);
    if (!code_) return false;
    model_.byteValueTable() = code_->byteValues();
    if (decoding_ == LeafDecoding::BitSerial) {
      // The walk's leaves name entry indices, as the table decoder's do.
      CodeTable table;
      // The tree is keyed by entry index rather than symbol, so both decoders yield the same kind
      // of output.
      for (size_t i = 0; i < entries.size(); ++i) table[static_cast<int32_t>(i)] = std::move(entries[i].bits);
      codeTree_ = build_tree_from_lookup_table(table);
    }
    return true;
  }

  bool readCodeEntry(CodeEntry& entry, size_t sectionEnd) {
    uint8_t bitCount = 0;
    // 5 bytes cover the symbol and the bit count; the code bytes are checked next, once their
    // number is known.
    if (sectionEnd - in_.position < 5) return fail("section 6 (code table): entry cut short");
    read_single_value(in_, entry.symbol);
    read_single_value(in_, bitCount);
    // Codes are whole bytes rounded up. For example, 13 bits take 2 bytes, and the maximum of 255
    // bits takes 32 bytes.
    const size_t byteCount = (bitCount + 7u) / 8u;
    if (bitCount == 0) return fail("section 6 (code table): code of length 0");
    if (sectionEnd - in_.position < byteCount) return fail("section 6 (code table): entry cut short");
    std::vector<uint8_t> bytes;
    read_char_vec(in_, bytes, byteCount);
    entry.bits = chars_to_bits(bytes, bitCount);
    noteEntry(entry.symbol, bitCount);
    return true;
  }

  void noteEntry(int32_t symbol, unsigned bitCount) {
    // The post-increment makes the first entry set all four extremes, so their zero defaults never
    // count as real values.
    const bool first = symbolsSeen_++ == 0;
    layout_.minSymbol = first ? symbol : std::min(layout_.minSymbol, symbol);
    layout_.maxSymbol = first ? symbol : std::max(layout_.maxSymbol, symbol);
    layout_.minCodeLength = first ? bitCount : std::min(layout_.minCodeLength, bitCount);
    layout_.maxCodeLength = first ? bitCount : std::max(layout_.maxCodeLength, bitCount);
  }

  bool readLeafStream() {
    const ModelHeader& h = layout_.header;
    uint64_t length = 0;
    if (!openSection(6, length)) return false;
    // openSection already ensured length ≤ remaining. Here the leaf stream must also end the
    // input, so the difference reported is always positive.
    if (length != in_.remaining()) {
      return fail("section 7 (leaf stream): " + std::to_string(in_.remaining() - length) +
                  " bytes follow the last section");
    }
    const std::optional<uint64_t> values = product({h.cascades, h.treesPerCascade, leavesPerTree_, 2 * h.parts});
    // Every code takes at least one bit, which also bounds what decoding allocates.
    if (!values || *values / 8 > length) return fail("section 7 (leaf stream): too short to hold every leaf value");
    layout_.leafValues = *values;
    const std::span<const uint8_t> stream(in_.here(), length);
    if (!decodeLeaves(stream)) return fail("section 7 (leaf stream): the stream ends before its last code");
    // Rounding the used bits up to bytes must give the section length, which allows at most 7
    // padding bits. For example, 1001 bits need 126 bytes, so a 127-byte stream fails.
    if ((layout_.leafStreamBits + 7) / 8 != length) {
      return fail("section 7 (leaf stream): bytes left over after the last code");
    }
    // The cursor moves past the stream only on success, and `end` is then the offset just past all
    // seven sections.
    in_.position += length;
    layout_.end = in_.position;
    return true;
  }

  bool decodeLeaves(std::span<const uint8_t> stream) {
    const std::span<LeafByte> out = model_.leafBytes();
    std::vector<LeafEscape> escapes;
    if (decoding_ == LeafDecoding::BitSerial) {
      BitSerialLeafDecoder decoder(*codeTree_, *code_, stream);
      if (!decoder.decode(out, escapes)) return false;
      layout_.leafStreamBits = decoder.bitsUsed();
    } else {
      // The table decoder answers nullopt when the stream runs out before the last code, and
      // otherwise the number of bits it consumed.
      const std::optional<uint64_t> bits = decodeLeafStream(*code_, stream, out, escapes, decodingThreads(decoding_));
      if (!bits) return false;
      layout_.leafStreamBits = *bits;
    }
    model_.setEscapes(escapes, code_->values());
    return true;
  }

  ModelCursor& in_;
  std::string& error_;
  LeafDecoding decoding_;
  ModelLayout layout_;
  CompactShapePredictor model_;
  uint64_t leavesPerTree_ = 0;
  uint64_t symbolsSeen_ = 0;
  std::optional<PrefixCode> code_;
  std::unique_ptr<HuffmanTree> codeTree_;
};

}  // namespace

bool load_shape_predictor_model(CompactShapePredictor& predictor, ModelCursor& in, std::string& error,
                                LeafDecoding decoding, ModelLayout* layout) {
  ModelReader reader(in, error, decoding);
  const bool ok = reader.read();
  // The layout is copied even after a failure, so tools can report how far reading got before it
  // stopped.
  if (layout) *layout = reader.layout();
  if (!ok) return false;
  // This is the only place the caller's predictor changes, and it is reached only when every check
  // has passed.
  predictor = std::move(reader.model());
  return true;
}

bool load_shape_predictor_model(dlib::shape_predictor& predictor, ModelCursor& in, std::string& error,
                                LeafDecoding decoding, ModelLayout* layout) {
  CompactShapePredictor compact;
  if (!load_shape_predictor_model(compact, in, error, decoding, layout)) return false;
  // The conversion runs only on a fully checked model, so a faulty file leaves the dlib predictor
  // as it was.
  predictor = compact.toDlib();
  return true;
}

}  // namespace kyvorinfo::morlin
