/*
 * Exposes the compiled-in model bytes and routes the global read helpers and both loaders through
 * cursors over those bytes at the process-wide position dlib68pointmodelIndex. The two loaders
 * share one template, each calling the cursor-taking load_shape_predictor_model for its predictor
 * type.
 */
#include "dlibwrapper/EmbeddedModel.h"

namespace kyvorinfo::morlin {

size_t dlib68pointmodelIndex = 0;

std::span<const uint8_t> embeddedModelBytes() {
  return {dlib68pointmodel, static_cast<size_t>(dlib68pointmodelLen)};
}

namespace {
// Every helper and loader starts from this pairing of the whole array with the shared position.
ModelCursor embeddedCursor() { return {embeddedModelBytes(), dlib68pointmodelIndex}; }
}  // namespace

void read_single_value(uint64_t& value) {
  ModelCursor in = embeddedCursor();
  read_single_value(in, value);
}
void read_single_value(float& value) {
  ModelCursor in = embeddedCursor();
  read_single_value(in, value);
}
void read_single_value(uint8_t& value) {
  ModelCursor in = embeddedCursor();
  read_single_value(in, value);
}
void read_single_value(uint16_t& value) {
  ModelCursor in = embeddedCursor();
  read_single_value(in, value);
}
void read_single_value(int32_t& value) {
  ModelCursor in = embeddedCursor();
  read_single_value(in, value);
}
void read_char_vec(std::vector<uint8_t>& bytes, size_t count) {
  ModelCursor in = embeddedCursor();
  read_char_vec(in, bytes, count);
}
void read_float_vec(std::vector<float>& floats, size_t count) {
  ModelCursor in = embeddedCursor();
  read_float_vec(in, floats, count);
}

namespace {
template <typename Predictor>
bool loadEmbedded(Predictor& predictor, std::string* error) {
  ModelCursor in = embeddedCursor();
  std::string reason;
  const bool loaded = load_shape_predictor_model(predictor, in, reason);
  // The reason is copied out only on failure and only when the caller passed somewhere to put it,
  // so a null error is allowed.
  if (!loaded && error) *error = reason;
  return loaded;
}
}  // namespace

bool load_shape_predictor_model(CompactShapePredictor& predictor, std::string* error) {
  return loadEmbedded(predictor, error);
}

bool load_shape_predictor_model(dlib::shape_predictor& predictor, std::string* error) {
  return loadEmbedded(predictor, error);
}

}  // namespace kyvorinfo::morlin
