// Landmark model files: the compressed format the library embeds, made from a dlib 68-point
// shape predictor, and a description of a compressed model's header and sections.
//
// Threads. Any thread; the operations share no state.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyLivingExport.h>

#include <optional>
#include <string>

class KYLD_API KyLandmarkModel {
 public:
  // The description of the compressed model in `path` (of the embedded one when `path` is
  // empty): "model: NAME, N bytes", then its header, sections, code table and leaf stream, one
  // line each. None, with the reason in error, for a file that cannot be read or is refused.
  static std::optional<std::string> describe(const std::string& path, std::string& error);
  // Converts a dlib shape predictor file into the compressed format and reads the result back
  // whole; its description, or none with the reason in error.
  static std::optional<std::string> convert(const std::string& dlibPath, const std::string& outPath,
                                            std::string& error);
};
