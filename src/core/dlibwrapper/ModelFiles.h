// Whole-file operations on landmark models, as the model tool and the public API offer them:
// converting a dlib shape predictor into the compressed format, and describing a compressed
// model's header and sections.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kyvorinfo::morlin {

// The description, one "name: value" line per fact, of a compressed model; none, with the
// reader's reason in error, when the reader refuses it.
std::optional<std::string> describeCompressedModel(std::span<const uint8_t> bytes, const std::string& name,
                                                   std::string& error);

// Converts a dlib shape predictor file and reads the result back whole; its description, or
// none with the reason in error.
std::optional<std::string> convertDlibModel(const std::string& dlibPath, const std::string& outPath,
                                            std::string& error);

}  // namespace kyvorinfo::morlin
