// kyld-model: converts a dlib 68-point landmark model into the compressed format and
// describes compressed models.
//   kyld-model convert IN.dat OUT.bin
//   kyld-model info [FILE]     (without FILE: the model embedded in the library)
#include <kylivingdetection/KyLandmarkModel.h>
#include <kylivingdetection/KyLivingVersion.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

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

// Prints the description, or the reason there is none.
int report(const std::optional<std::string>& described, const std::string& error) {
  if (!described) {
    std::fprintf(stderr, "kyld-model: %s\n", error.c_str());
    return 1;
  }
  std::fputs(described->c_str(), stdout);
  return 0;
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
    if (args.size() != 3) return refuse("convert takes IN.dat and OUT.bin");
    std::string error;
    return report(KyLandmarkModel::convert(argv[2], argv[3], error), error);
  }
  if (args[0] == "info") {
    if (args.size() > 2) return refuse("info takes at most one FILE");
    std::string error;
    return report(KyLandmarkModel::describe(args.size() == 2 ? argv[2] : "", error), error);
  }
  return refuse("unknown command '" + std::string(args[0]) + "'");
}
