// kyld: the library's command-line host.
#include <cstdio>
#include <string_view>

#include "CommandLine.h"
#include "Commands.h"

int main(int argc, char** argv) {
  // No command name: usage goes to stderr with exit status 2, as for an unknown command.
  if (argc < 2) {
    printProgramUsage(stderr);
    return 2;
  }
  std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    printProgramUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::puts(kyldVersionLine().c_str());
    return 0;
  }
  for (const KyldCommand& command : kyldCommands()) {
    if (command.name != name) continue;
    // The command sees only the arguments after its name.
    const KyldArgs args(argv + 2, static_cast<size_t>(argc - 2));
    // A help or version request for the command is answered instead of running it.
    if (std::optional<int> answered = answerHelpOrVersion(command, args)) return *answered;
    return command.run(args);
  }
  // A leading '-' is reported as an unknown option, anything else as an unknown command.
  std::fprintf(stderr, "kyld: unknown %s '%s'\n", name.starts_with('-') ? "option" : "command", argv[1]);
  printProgramUsage(stderr);
  return 2;
}
