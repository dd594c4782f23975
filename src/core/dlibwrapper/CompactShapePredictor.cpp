#include "dlibwrapper/CompactShapePredictor.h"

#include <immintrin.h>

#include <algorithm>

#include "dlibwrapper/ShapePredictorAccess.h"

namespace kyvorinfo::morlin {

CompactShapePredictor::CompactShapePredictor(const ForestShape& shape)
    : shape_(shape),
      leafBytes_(shape.leafValueCount()),
      escapedLeaves_(shape.trees() * shape.leavesPerTree()) {
  initialShape_.set_size(static_cast<long>(shape.components()));
  initialShape_ = 0;
}

size_t CompactShapePredictor::memoryBytes() const {
  return sizeof(float) * static_cast<size_t>(initialShape_.size()) +
         anchors_.size() * shape_.featurePoolSize * (sizeof(unsigned long) + sizeof(dlib::vector<float, 2>)) +
         sizeof(CompactSplit) * splits_.size() + sizeof(LeafByte) * shape_.leafValueCount() +
         sizeof(float) * byteValues_.size() + sizeof(Escape) * escapes_.size() + escapedLeaves_.size() / 8;
}

void CompactShapePredictor::setEscapes(const std::vector<LeafEscape>& escapes, const std::vector<float>& entryValues) {
  escapes_.clear();
  escapes_.reserve(escapes.size());
  for (const LeafEscape& escape : escapes) {
    escapes_.push_back({escape.at, entryValues[escape.entry]});
    escapedLeaves_[escape.at / shape_.components()] = true;
  }
}

float CompactShapePredictor::leafValue(size_t i) const {
  if (leafBytes_[i] != kEscape) return byteValues_[leafBytes_[i]];
  const auto escape = std::lower_bound(escapes_.begin(), escapes_.end(), i,
                                       [](const Escape& e, uint64_t at) { return e.at < at; });
  return escape != escapes_.end() && escape->at == i ? escape->value : 0.0f;
}

// An escaped value's byte added 0 to its component; adding the value now gives the same float
// as adding it in its place (x + 0 + v == x + v for every non-zero v).
void CompactShapePredictor::addEscapes(size_t leaf, float* shape) const {
  const uint64_t first = leaf * shape_.components();
  auto escape = std::lower_bound(escapes_.begin(), escapes_.end(), first,
                                 [](const Escape& e, uint64_t at) { return e.at < at; });
  for (; escape != escapes_.end() && escape->at < first + shape_.components(); ++escape) {
    shape[escape->at - first] += escape->value;
  }
}

void CompactShapePredictor::findLeaves(size_t c, const std::vector<float>& features, std::vector<uint32_t>& leaves) const {
  const size_t splitsPerTree = shape_.splitsPerTree();
  leaves.resize(shape_.treesPerCascade);
  for (size_t t = 0; t < shape_.treesPerCascade; ++t) {
    const size_t tree = c * shape_.treesPerCascade + t;
    const CompactSplit* const splits = splits_.data() + tree * splitsPerTree;
    // dlib's walk: node i has children 2i + 1 (left, taken when the difference exceeds the
    // threshold) and 2i + 2; the leaves follow the splits.
    size_t node = 0;
    while (node < splitsPerTree) {
      const CompactSplit& split = splits[node];
      node = features[split.idx1] - features[split.idx2] > split.thresh ? 2 * node + 1 : 2 * node + 2;
    }
    leaves[t] = static_cast<uint32_t>(tree * shape_.leavesPerTree() + node - splitsPerTree);
  }
}

void CompactShapePredictor::prefetchLeaf(uint32_t leaf) const {
  constexpr size_t kCacheLine = 64;
  const char* const first = reinterpret_cast<const char*>(leafBytes_.data() + size_t{leaf} * shape_.components());
  for (size_t offset = 0; offset < shape_.components(); offset += kCacheLine) __builtin_prefetch(first + offset);
  __builtin_prefetch(first + shape_.components() - 1);
}

namespace {

// out[k] += table[bytes[k]] for k < n: the same single-precision additions whatever the path.
void addLeafPlain(const LeafByte* bytes, const float* table, float* out, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] += table[bytes[k]];
}

// Eight components at a time: the bytes widened, their table values gathered, eight additions.
__attribute__((target("avx2"))) void addLeafAvx2(const LeafByte* bytes, const float* table, float* out, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i at = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)));
    const __m256 values = _mm256_i32gather_ps(table, at, sizeof(float));
    _mm256_storeu_ps(out + k, _mm256_add_ps(_mm256_loadu_ps(out + k), values));
  }
  addLeafPlain(bytes + k, table, out + k, n - k);
}

using AddLeaf = void (*)(const LeafByte*, const float*, float*, size_t);

AddLeaf addLeafForThisProcessor() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? addLeafAvx2 : addLeafPlain;
}

}  // namespace

// The leaves a cascade reaches depend on the features alone, not on the shape being summed, so
// they are all found first; the sums then run in tree order (dlib's order, for the same floats)
// while the leaves a few trees ahead are fetched. Between two frames the 16 MB of leaves leave
// the caches, and without the fetch ahead every tree would wait for memory in turn.
void CompactShapePredictor::addCascade(size_t c, const std::vector<float>& features, std::vector<uint32_t>& leaves,
                                       Shape& shape) const {
  constexpr size_t kFetchAhead = 8;
  static const AddLeaf addLeaf = addLeafForThisProcessor();
  findLeaves(c, features, leaves);
  const size_t components = shape_.components();
  const float* const table = byteValues_.data();
  float* const out = &shape(0);
  for (size_t t = 0; t < std::min(kFetchAhead, leaves.size()); ++t) prefetchLeaf(leaves[t]);
  for (size_t t = 0; t < leaves.size(); ++t) {
    if (t + kFetchAhead < leaves.size()) prefetchLeaf(leaves[t + kFetchAhead]);
    const size_t leaf = leaves[t];
    const LeafByte* const bytes = leafBytes_.data() + leaf * components;
    addLeaf(bytes, table, out, components);
    if (escapedLeaves_[leaf]) addEscapes(leaf, out);
  }
}

dlib::shape_predictor CompactShapePredictor::toDlib() const {
  std::vector<std::vector<dlib::impl::regression_tree>> forests(shape_.cascades,
                                                                std::vector<dlib::impl::regression_tree>(shape_.treesPerCascade));
  const size_t components = shape_.components();
  size_t value = 0;
  const CompactSplit* split = splits_.data();
  for (auto& cascade : forests) {
    for (dlib::impl::regression_tree& tree : cascade) {
      for (size_t s = 0; s < shape_.splitsPerTree(); ++s, ++split) tree.splits.push_back({split->idx1, split->idx2, split->thresh});
      tree.leaf_values.resize(shape_.leavesPerTree());
      for (Shape& values : tree.leaf_values) {
        values.set_size(static_cast<long>(components));
        for (size_t k = 0; k < components; ++k) values(static_cast<long>(k)) = leafValue(value++);
      }
    }
  }
  dlib::shape_predictor predictor;
  initialShapeOf(predictor) = initialShape_;
  forestsOf(predictor) = std::move(forests);
  anchorIndicesOf(predictor) = anchors_;
  deltasOf(predictor) = deltas_;
  return predictor;
}

}  // namespace kyvorinfo::morlin
