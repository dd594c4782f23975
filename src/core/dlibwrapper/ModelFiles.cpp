/*
 * Converts a dlib shape predictor file into the compressed model format and describes a compressed
 * model as text. convertDlibModel reads the dlib file and writes the converted model with
 * save_shape_predictor_model. It then reads the written file back into memory and hands it to
 * describeCompressedModel. That function runs the full loader with table decoding and formats the
 * layout the loader records. A conversion therefore succeeds only when the loader accepts the file
 * it just wrote, and each failure leaves its reason in error.
 */
#include "dlibwrapper/ModelFiles.h"

#include <dlib/serialize.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "dlibwrapper/ShapePredictorModel.h"

namespace kyvorinfo::morlin {

namespace {

// Handed unchanged to save_shape_predictor_model by convertDlibModel, together with a 0 argument.
constexpr uint64_t kLevels = 512;
constexpr float kZeroThreshold = 0.0001f;
// One label per section, in the order of the layout's sectionOffset and sectionLength arrays;
// kSectionCount fixes the array's size.
constexpr const char* kSectionNames[kSectionCount] = {"header", "initial shape", "anchors", "deltas",
                                                      "splits", "code table", "leaf stream"};

// The format attribute lets the compiler check each call's arguments against its printf-style
// format.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte buffer; vsnprintf cuts a longer line to 255 characters instead of
// writing past the buffer.
void appendf(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// None when the file cannot be opened or a read error sets badbit; reaching the end sets only eof
// and fail, so a whole read passes and an empty file gives an empty vector.
std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// One line for the header, one per section (offset padded to 10 columns, length to 9), then the
// code table, the leaf stream and the end offset; every count is cast to unsigned long long to
// match %llu.
std::string layoutText(const ModelLayout& layout) {
  std::string text;
  const ModelHeader& h = layout.header;
  appendf(text, "header: K %llu, T %llu, D %llu, F %llu, N %llu, Q %llu, threshold %g, user value %llu\n",
                static_cast<unsigned long long>(h.cascades), static_cast<unsigned long long>(h.treesPerCascade),
                static_cast<unsigned long long>(h.treeDepth), static_cast<unsigned long long>(h.featurePoolSize),
                static_cast<unsigned long long>(h.parts), static_cast<unsigned long long>(h.levels),
                static_cast<double>(h.threshold), static_cast<unsigned long long>(h.userValue));
  for (size_t i = 0; i < kSectionCount; ++i) {
    appendf(text, "section %zu %-13s at %10llu, body %9llu bytes\n", i + 1, kSectionNames[i],
                static_cast<unsigned long long>(layout.sectionOffset[i]),
                static_cast<unsigned long long>(layout.sectionLength[i]));
  }
  appendf(text, "code table: %llu entries, symbols %d to %d, code lengths %u to %u bits, step %.9g\n",
                static_cast<unsigned long long>(layout.codeEntries), layout.minSymbol, layout.maxSymbol,
              layout.minCodeLength, layout.maxCodeLength, static_cast<double>(layout.step));
  appendf(text, "leaf stream: %llu codes in %llu bits\n", static_cast<unsigned long long>(layout.leafValues),
                static_cast<unsigned long long>(layout.leafStreamBits));
  appendf(text, "sections end at byte %llu\n", static_cast<unsigned long long>(layout.end));
  return text;
}
}  // namespace

// The cursor starts at byte 0 of bytes; the loaded predictor is discarded, and only the layout
// filled in during loading is reported.
std::optional<std::string> describeCompressedModel(std::span<const uint8_t> bytes, const std::string& name,
                                                   std::string& error) {
  size_t position = 0;
  ModelCursor in{bytes, position};
  CompactShapePredictor predictor;
  ModelLayout layout;
  if (!load_shape_predictor_model(predictor, in, error, LeafDecoding::Table, &layout)) return std::nullopt;
  std::string text;
  appendf(text, "model: %s, %zu bytes\n", name.c_str(), bytes.size());
  return text + layoutText(layout);
}

std::optional<std::string> convertDlibModel(const std::string& dlibPath, const std::string& outPath,
                                            std::string& error) {
  dlib::shape_predictor predictor;
  try {
    // dlib::deserialize throws when the file is missing or malformed; the exception text becomes
    // the error.
    dlib::deserialize(dlibPath) >> predictor;
  } catch (const std::exception& e) {
    error = "cannot read " + dlibPath + ": " + e.what();
    return std::nullopt;
  }
  // On failure save_shape_predictor_model writes its own reason through the error pointer.
  if (!save_shape_predictor_model(predictor, outPath, kZeroThreshold, kLevels, 0, &error)) return std::nullopt;
  // Read the result back: the conversion only counts when the reader accepts it whole.
  std::optional<std::vector<uint8_t>> bytes = readFile(outPath);
  if (!bytes) {
    error = "cannot read back " + outPath;
    return std::nullopt;
  }
  std::optional<std::string> described = describeCompressedModel(*bytes, outPath, error);
  // Prefixes the loader's reason with the written path, so a refusal names the file that was
  // checked.
  if (!described) error = outPath + ": " + error;
  return described;
}

}  // namespace kyvorinfo::morlin
