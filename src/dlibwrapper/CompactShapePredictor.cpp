/*
 * Holds a shape-predictor cascade in compact form, and either runs it directly or expands it into
 * a dlib::shape_predictor. Each leaf component is one byte that indexes byteValues_. A byte equal
 * to kEscape means the value lives in escapes_, which is ordered by flat component position.
 * escapedLeaves_ marks which leaves have any escapes, so addCascade searches only those.
 * setEscapes must receive escapes in ascending position, because leafValue and addEscapes
 * binary-search them.
 */
#include "dlibwrapper/CompactShapePredictor.h"

#include <algorithm>

#include "dlibwrapper/ShapePredictorAccess.h"

namespace kyvorinfo::morlin {

// leafBytes_ is allocated without zeroing, so every byte must be written before any prediction;
// escapedLeaves_ starts all false and initialShape_ all zero.
CompactShapePredictor::CompactShapePredictor(const ForestShape& shape)
    : shape_(shape),
      leafBytes_(std::make_unique_for_overwrite<LeafByte[]>(shape.leafValueCount())),
      escapedLeaves_(shape.trees() * shape.leavesPerTree()) {
  initialShape_.set_size(static_cast<long>(shape.components()));
  initialShape_ = 0;
}

size_t CompactShapePredictor::memoryBytes() const {
  // escapedLeaves_ is counted at one bit per leaf; each anchor contributes an index and a delta
  // for every feature-pool entry.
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
    // `at` is a flat index over all leaf components, so dividing by the component count gives its
    // leaf: with 136 components, position 300 lies in leaf 2.
    escapedLeaves_[escape.at / shape_.components()] = true;
  }
}

float CompactShapePredictor::leafValue(size_t i) const {
  if (leafBytes_[i] != kEscape) return byteValues_[leafBytes_[i]];
  const auto escape = std::lower_bound(escapes_.begin(), escapes_.end(), i,
                                       [](const Escape& e, uint64_t at) { return e.at < at; });
  // An escape byte with no entry at that position reads as 0.
  return escape != escapes_.end() && escape->at == i ? escape->value : 0.0f;
}

// An escaped value's byte added 0 to its component; adding the value now gives the same float
// as adding it in its place (x + 0 + v == x + v for every non-zero v).
void CompactShapePredictor::addEscapes(size_t leaf, float* shape) const {
  // Escapes of this leaf occupy the positions from first up to first + components - 1.
  const uint64_t first = leaf * shape_.components();
  auto escape = std::lower_bound(escapes_.begin(), escapes_.end(), first,
                                 [](const Escape& e, uint64_t at) { return e.at < at; });
  for (; escape != escapes_.end() && escape->at < first + shape_.components(); ++escape) {
    shape[escape->at - first] += escape->value;
  }
}

void CompactShapePredictor::addCascade(size_t c, const std::vector<float>& features, Shape& shape) const {
  const size_t splitsPerTree = shape_.splitsPerTree();
  const size_t components = shape_.components();
  const float* const table = byteValues_.data();
  float* const out = &shape(0);
  for (size_t t = 0; t < shape_.treesPerCascade; ++t) {
    const size_t tree = c * shape_.treesPerCascade + t;
    const CompactSplit* const splits = splits_.data() + tree * splitsPerTree;
    // dlib's walk: node i has children 2i + 1 (left, taken when the difference exceeds the
    // threshold) and 2i + 2; the leaves follow the splits.
    size_t node = 0;
    while (node < splitsPerTree) {
      const CompactSplit& split = splits[node];
      // With 15 splits per tree, the walk starts at node 0 and stops at a node from 15 to 30.
      node = features[split.idx1] - features[split.idx2] > split.thresh ? 2 * node + 1 : 2 * node + 2;
    }
    // Nodes past the splits are leaves: nodes 15 to 30 become leaves 0 to 15 of this tree, offset
    // by the tree's first leaf in the whole forest.
    const size_t leaf = tree * shape_.leavesPerTree() + node - splitsPerTree;
    const LeafByte* const bytes = leafBytes_.get() + leaf * components;
    for (size_t k = 0; k < components; ++k) out[k] += table[bytes[k]];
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
      // `split` and `value` advance across all trees, because splits and leaf components are
      // stored cascade by cascade and tree by tree in that order.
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
