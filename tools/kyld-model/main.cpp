// kyld-model: converts a dlib 68-point landmark model into the compressed format and
// describes compressed models.
//   kyld-model convert IN.dat OUT.bin
//   kyld-model info [FILE]     (without FILE: the model embedded in this program)
#include <dlib/serialize.h>
#include <kylivingdetection/KyLivingVersion.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dlibwrapper/ShapePredictorModel.h"
#ifdef KYLD_MODEL_EMBEDDED
#include "dlibwrapper/EmbeddedModel.h"
#endif

using namespace kyvorinfo::morlin;

namespace {

constexpr uint64_t kLevels = 512;
constexpr float kZeroThreshold = 0.0001f;
constexpr const char* kSectionNames[kSectionCount] = {"header", "initial shape", "anchors", "deltas",
                                                      "splits", "code table", "leaf stream"};

int usage(FILE* out) {
  std::fputs("usage: kyld-model convert IN.dat OUT.bin\n"
             "       kyld-model info [FILE]\n"
             "       kyld-model --help | --version\n",
             out);
  return out == stdout ? 0 : 2;
}

int refuse(const std::string& reason) {
  std::fprintf(stderr, "kyld-model: %s\n", reason.c_str());
  return usage(stderr);
}

// --help, -h or --version anywhere on the line: answered, with the exit status 0.
std::optional<int> answerHelpOrVersion(const std::vector<std::string_view>& args) {
  for (std::string_view argument : args) {
    if (argument == "--help" || argument == "-h") return usage(stdout);
    if (argument == "--version") {
      std::printf("kyld-model %s\n", KY_LIVING_SDK_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void printLayout(const ModelLayout& layout) {
  const ModelHeader& h = layout.header;
  std::printf("header: K %llu, T %llu, D %llu, F %llu, N %llu, Q %llu, threshold %g, user value %llu\n",
              static_cast<unsigned long long>(h.cascades), static_cast<unsigned long long>(h.treesPerCascade),
              static_cast<unsigned long long>(h.treeDepth), static_cast<unsigned long long>(h.featurePoolSize),
              static_cast<unsigned long long>(h.parts), static_cast<unsigned long long>(h.levels),
              static_cast<double>(h.threshold), static_cast<unsigned long long>(h.userValue));
  for (size_t i = 0; i < kSectionCount; ++i) {
    std::printf("section %zu %-13s at %10llu, body %9llu bytes\n", i + 1, kSectionNames[i],
                static_cast<unsigned long long>(layout.sectionOffset[i]),
                static_cast<unsigned long long>(layout.sectionLength[i]));
  }
  std::printf("code table: %llu entries, symbols %d to %d, code lengths %u to %u bits, step %.9g\n",
              static_cast<unsigned long long>(layout.codeEntries), layout.minSymbol, layout.maxSymbol,
              layout.minCodeLength, layout.maxCodeLength, static_cast<double>(layout.step));
  std::printf("leaf stream: %llu codes in %llu bits\n", static_cast<unsigned long long>(layout.leafValues),
              static_cast<unsigned long long>(layout.leafStreamBits));
  std::printf("sections end at byte %llu\n", static_cast<unsigned long long>(layout.end));
}

int describe(std::span<const uint8_t> bytes, const char* name) {
  std::printf("model: %s, %zu bytes\n", name, bytes.size());
  size_t position = 0;
  ModelCursor in{bytes, position};
  dlib::shape_predictor predictor;
  ModelLayout layout;
  std::string error;
  const bool loaded = load_shape_predictor_model(predictor, in, error, LeafDecoding::Table, &layout);
  if (!loaded) {
    std::fprintf(stderr, "kyld-model: %s: %s\n", name, error.c_str());
    return 1;
  }
  printLayout(layout);
  return 0;
}

int info(int argc, char** argv) {
  if (argc == 3) {
    std::vector<uint8_t> bytes;
    if (!readFile(argv[2], bytes)) {
      std::fprintf(stderr, "kyld-model: cannot read %s\n", argv[2]);
      return 1;
    }
    return describe(bytes, argv[2]);
  }
#ifdef KYLD_MODEL_EMBEDDED
  return describe(embeddedModelBytes(), "embedded");
#else
  std::fputs("kyld-model: this build has no embedded model; name a file\n", stderr);
  return 2;
#endif
}

int convert(const char* inPath, const char* outPath) {
  dlib::shape_predictor predictor;
  try {
    dlib::deserialize(inPath) >> predictor;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyld-model: cannot read %s: %s\n", inPath, e.what());
    return 1;
  }
  std::string error;
  if (!save_shape_predictor_model(predictor, outPath, kZeroThreshold, kLevels, 0, &error)) {
    std::fprintf(stderr, "kyld-model: %s\n", error.c_str());
    return 1;
  }
  // Read the result back: the conversion only counts when the reader accepts it whole.
  std::vector<uint8_t> bytes;
  if (!readFile(outPath, bytes)) {
    std::fprintf(stderr, "kyld-model: cannot read back %s\n", outPath);
    return 1;
  }
  return describe(bytes, outPath);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (std::optional<int> answered = answerHelpOrVersion(args)) return *answered;
  if (args.empty()) return usage(stderr);
  for (std::string_view argument : args) {
    if (argument.size() > 1 && argument[0] == '-') return refuse("unknown option '" + std::string(argument) + "'");
  }
  if (args[0] == "convert") {
    return args.size() == 3 ? convert(argv[2], argv[3]) : refuse("convert takes IN.dat and OUT.bin");
  }
  if (args[0] == "info") return args.size() <= 2 ? info(argc, argv) : refuse("info takes at most one FILE");
  return refuse("unknown command '" + std::string(args[0]) + "'");
}
