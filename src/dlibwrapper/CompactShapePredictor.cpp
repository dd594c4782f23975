#include "dlibwrapper/CompactShapePredictor.h"

#include "dlibwrapper/ShapePredictorAccess.h"

namespace kyvorinfo::morlin {

CompactShapePredictor::CompactShapePredictor(const ForestShape& shape)
    : shape_(shape),
      anchors_(shape.cascades, Anchors(shape.featurePoolSize)),
      deltas_(shape.cascades, Deltas(shape.featurePoolSize)),
      splits_(shape.trees() * shape.splitsPerTree()),
      leafIndices_(std::make_unique_for_overwrite<LeafIndex[]>(shape.leafValueCount())) {
  initialShape_.set_size(static_cast<long>(shape.components()));
  initialShape_ = 0;
}

size_t CompactShapePredictor::memoryBytes() const {
  return sizeof(float) * static_cast<size_t>(initialShape_.size()) +
         shape_.cascades * shape_.featurePoolSize * (sizeof(unsigned long) + sizeof(dlib::vector<float, 2>)) +
         sizeof(CompactSplit) * splits_.size() + sizeof(LeafIndex) * shape_.leafValueCount() +
         sizeof(float) * leafValues_.size();
}

void CompactShapePredictor::addCascade(size_t c, const std::vector<float>& features, Shape& shape) const {
  const size_t splitsPerTree = shape_.splitsPerTree();
  const size_t components = shape_.components();
  const float* const table = leafValues_.data();
  float* const out = &shape(0);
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
    const LeafIndex* const leaf = leafIndices_.get() + (tree * shape_.leavesPerTree() + node - splitsPerTree) * components;
    for (size_t k = 0; k < components; ++k) out[k] += table[leaf[k]];
  }
}

dlib::shape_predictor CompactShapePredictor::toDlib() const {
  std::vector<std::vector<dlib::impl::regression_tree>> forests(shape_.cascades,
                                                                std::vector<dlib::impl::regression_tree>(shape_.treesPerCascade));
  const size_t components = shape_.components();
  const LeafIndex* leaf = leafIndices_.get();
  const CompactSplit* split = splits_.data();
  for (auto& cascade : forests) {
    for (dlib::impl::regression_tree& tree : cascade) {
      for (size_t s = 0; s < shape_.splitsPerTree(); ++s, ++split) tree.splits.push_back({split->idx1, split->idx2, split->thresh});
      tree.leaf_values.resize(shape_.leavesPerTree());
      for (Shape& values : tree.leaf_values) {
        values.set_size(static_cast<long>(components));
        for (size_t k = 0; k < components; ++k) values(static_cast<long>(k)) = leafValues_[*leaf++];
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
