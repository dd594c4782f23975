/*
 * Describes a compressed landmark model, either the bytes built into the library (when the path is
 * empty) or a file read whole. Conversion from a dlib model is handed straight to the model-file
 * helpers.
 */
#include <kylivingdetection/KyLandmarkModel.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "dlibwrapper/EmbeddedModel.h"
#include "dlibwrapper/ModelFiles.h"

std::optional<std::string> KyLandmarkModel::describe(const std::string& path, std::string& error) {
  if (path.empty()) return kyvorinfo::morlin::describeCompressedModel(kyvorinfo::morlin::embeddedModelBytes(), "embedded", error);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The read comes before this check, so a file that cannot be opened leaves the bytes empty and
  // is reported here.
  if (!in.is_open() || in.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::optional<std::string> described = kyvorinfo::morlin::describeCompressedModel(bytes, path, error);
  // The path goes in front of the helper's message so the error names the file that failed.
  if (!described) error = path + ": " + error;
  return described;
}

std::optional<std::string> KyLandmarkModel::convert(const std::string& dlibPath, const std::string& outPath,
                                                    std::string& error) {
  return kyvorinfo::morlin::convertDlibModel(dlibPath, outPath, error);
}
