/*
 * Shared command-line helpers for the kyld commands. Usage texts come from the kyldCommands table,
 * either for one command or for the whole program. Help and version requests are answered before a
 * command runs. Refusals print a reason, and the command's usage when its name is in the table,
 * and give exit status 2. The remaining helpers build the standard refusal texts and check that an
 * output folder is writable and that a display is present.
 */
#include "CommandLine.h"

#include <kylivingdetection/KyLivingVersion.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Usage texts may run over several lines; the lines after the first are indented by `indent`.
void printIndented(std::string_view text, std::string_view indent, FILE* out) {
  // The text is split at each newline and every piece is printed with its own newline. For
  // example, "a\nb" prints "a", then the indent and "b". A trailing newline adds no empty line,
  // and empty text prints nothing.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (start > 0) std::fprintf(out, "%.*s", static_cast<int>(indent.size()), indent.data());
    std::fprintf(out, "%.*s\n", static_cast<int>(end - start), text.data() + start);
    start = end + 1;
  }
}

// A linear search over the table that returns nullptr for an unknown name.
const KyldCommand* commandNamed(std::string_view name) {
  for (const KyldCommand& command : kyldCommands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// A variable that is set but empty counts as unset.
bool nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string kyldVersionLine() { return std::string("kyld ") + KY_LIVING_SDK_VERSION; }

void printCommandUsage(const KyldCommand& command, FILE* out) {
  std::fputs("usage: ", out);
  printIndented(command.usage, "         ", out);
}

void printProgramUsage(FILE* out) {
  std::fputs("usage: kyld <command> [arguments]\n       kyld --help | --version\n\ncommands:\n", out);
  for (const KyldCommand& command : kyldCommands()) {
    std::fputs("  ", out);
    printIndented(command.usage, "      ", out);
  }
}

// The arguments are scanned in order and the first of --help, -h or --version wins, with exit
// status 0. Because every argument is scanned, such a word given as another option's value also
// triggers this. nullopt means the command should run.
std::optional<int> answerHelpOrVersion(const KyldCommand& command, KyldArgs args) {
  for (std::string_view argument : args) {
    if (argument == "--help" || argument == "-h") {
      printCommandUsage(command, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::puts(kyldVersionLine().c_str());
      return 0;
    }
  }
  return std::nullopt;
}

int refuseCommandLine(std::string_view name, const std::string& reason) {
  std::fprintf(stderr, "kyld %.*s: %s\n", static_cast<int>(name.size()), name.data(), reason.c_str());
  if (const KyldCommand* command = commandNamed(name)) printCommandUsage(*command, stderr);
  return 2;
}

std::string unknownOption(std::string_view argument) {
  // A lone "-" is reported as an unexpected argument, not as an option.
  const bool looksLikeOption = argument.size() > 1 && argument[0] == '-';
  return (looksLikeOption ? "unknown option '" : "unexpected argument '") + std::string(argument) + "'";
}

std::string badValue(std::string_view option) { return "missing or bad value for " + std::string(option); }

std::string missingOption(std::string_view option) { return std::string(option) + " is required"; }

bool prepareOutputFolder(std::string_view name, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories reports no error for a path that already exists, so an existing regular
  // file is caught here. access then checks write and search permission.
  if (!error && !std::filesystem::is_directory(folder, error)) error = std::make_error_code(std::errc::not_a_directory);
  if (!error && ::access(folder.c_str(), W_OK | X_OK) != 0) error = std::error_code(errno, std::generic_category());
  if (!error) return true;
  std::fprintf(stderr, "kyld %.*s: cannot write to the output folder %s: %s\n", static_cast<int>(name.size()),
               name.data(), folder.c_str(), error.message().c_str());
  return false;
}

bool desktopDisplayAvailable(std::string_view name) {
  // A video driver named explicitly (an offscreen one, say) needs no display server.
  if (nonEmptyVariable("DISPLAY") || nonEmptyVariable("WAYLAND_DISPLAY") || nonEmptyVariable("SDL_VIDEODRIVER")) {
    return true;
  }
  std::fprintf(stderr, "kyld %.*s: a desktop window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set\n",
               static_cast<int>(name.size()), name.data());
  return false;
}
