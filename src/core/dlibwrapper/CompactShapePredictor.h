// A cascade of regression-tree forests (dlib's shape_predictor) held in flat storage: every
// split of every tree in one array, every leaf value in one array of bytes that index a table
// of the model's most frequent leaf values (the compressed model quantises them, so a few
// hundred floats stand for all 16 million); the rare values without a byte of their own are
// listed apart by position. The model reader decodes straight into this storage, without an
// allocation per tree or per leaf.
//
// Prediction matches dlib::shape_predictor given the same values exactly: the same pixel
// sampling (dlib's own), the same split comparisons, and each tree's leaf added to the shape
// component by component in tree order, as dlib's `current_shape += leaf` does.
//
// Threads: once filled, the const operations may run on any number of threads at once.
#pragma once

#include <dlib/image_processing/full_object_detection.h>
#include <dlib/image_processing/shape_predictor.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dlibwrapper/HugePageBytes.h"
#include "dlibwrapper/LeafDecoder.h"

namespace kyvorinfo::morlin {

struct CompactSplit {
  uint16_t idx1 = 0;  // feature-pool pixels compared
  uint16_t idx2 = 0;
  float thresh = 0;
};

// The counts that size a predictor; all cascades alike, all trees complete.
struct ForestShape {
  size_t cascades = 0;
  size_t treesPerCascade = 0;
  size_t treeDepth = 0;
  size_t featurePoolSize = 0;
  size_t parts = 0;

  size_t leavesPerTree() const { return size_t{1} << treeDepth; }
  size_t splitsPerTree() const { return leavesPerTree() - 1; }
  size_t trees() const { return cascades * treesPerCascade; }
  size_t components() const { return 2 * parts; }
  size_t leafValueCount() const { return trees() * leavesPerTree() * components(); }
};

class CompactShapePredictor {
 public:
  using Shape = dlib::matrix<float, 0, 1>;
  using Anchors = std::vector<unsigned long>;
  using Deltas = std::vector<dlib::vector<float, 2>>;

  // Empty: no parts, predicts nothing.
  CompactShapePredictor() = default;
  // Storage for a model of `shape`, left for the reader to fill: the initial shape zeroed, the
  // leaf bytes uninitialised (the decoder writes each once). The anchors, deltas and splits
  // are sized by the reader once their sections are known to be there.
  explicit CompactShapePredictor(const ForestShape& shape);

  CompactShapePredictor(CompactShapePredictor&&) noexcept = default;
  CompactShapePredictor& operator=(CompactShapePredictor&&) noexcept = default;

  const ForestShape& shape() const { return shape_; }
  unsigned long num_parts() const { return static_cast<unsigned long>(shape_.parts); }
  // Bytes held by the model's values (geometry, splits, leaf bytes, value tables).
  size_t memoryBytes() const;

  // The landmarks of the object in `rect`, as dlib::shape_predictor's operator() gives them.
  template <typename image_type>
  dlib::full_object_detection operator()(const image_type& image, const dlib::rectangle& rect) const;

  // Storage the reader fills, in the compressed format's orders.
  Shape& initialShape() { return initialShape_; }
  std::vector<Anchors>& anchors() { return anchors_; }
  std::vector<Deltas>& deltas() { return deltas_; }
  std::vector<CompactSplit>& splits() { return splits_; }
  std::span<LeafByte> leafBytes() { return {leafBytes_.data(), shape_.leafValueCount()}; }
  std::vector<float>& byteValueTable() { return byteValues_; }
  // The values decoded as kEscape, in stream order, with each entry's value in `entryValues`.
  void setEscapes(const std::vector<LeafEscape>& escapes, const std::vector<float>& entryValues);

  // How many leaf values are held apart from the bytes.
  size_t escapedValues() const { return escapes_.size(); }
  // Leaf value `i` in the format's order (cascade, tree, leaf, component).
  float leafValue(size_t i) const;

  // dlib's predictor with the same values (an allocation per leaf): for checks and tools.
  dlib::shape_predictor toDlib() const;

 private:
  // The leaf each tree of cascade `c` reaches from `features`, as indices into all leaves.
  void findLeaves(size_t c, const std::vector<float>& features, std::vector<uint32_t>& leaves) const;
  // Asks for leaf `leaf`'s bytes to be brought into the cache.
  void prefetchLeaf(uint32_t leaf) const;
  // Adds the leaves that the trees of cascade `c` reach from `features` to `shape`; `leaves`
  // is scratch space.
  void addCascade(size_t c, const std::vector<float>& features, std::vector<uint32_t>& leaves, Shape& shape) const;
  void addEscapes(size_t leaf, float* shape) const;

  struct Escape {
    uint64_t at = 0;  // leaf value position
    float value = 0;
  };

  ForestShape shape_;
  Shape initialShape_;
  std::vector<Anchors> anchors_;
  std::vector<Deltas> deltas_;
  std::vector<CompactSplit> splits_;
  HugePageBytes leafBytes_;
  std::vector<float> byteValues_;
  std::vector<Escape> escapes_;      // by position
  std::vector<bool> escapedLeaves_;  // per leaf: holds an escape

};

template <typename image_type>
dlib::full_object_detection CompactShapePredictor::operator()(const image_type& image,
                                                              const dlib::rectangle& rect) const {
  Shape current = initialShape_;
  std::vector<float> features;
  std::vector<uint32_t> leaves;
  for (size_t c = 0; c < shape_.cascades; ++c) {
    dlib::impl::extract_feature_pixel_values(image, rect, current, initialShape_, anchors_[c], deltas_[c], features);
    addCascade(c, features, leaves, current);
  }
  const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(rect);
  std::vector<dlib::point> parts(static_cast<size_t>(current.size() / 2));
  for (size_t i = 0; i < parts.size(); ++i) parts[i] = toImage(dlib::impl::location(current, i));
  return dlib::full_object_detection(rect, parts);
}

}  // namespace kyvorinfo::morlin
