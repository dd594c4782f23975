/*
 * Prints the SDK version and refuses any argument.
 */
#include <kylivingdetection/KyLivingVersion.h>

#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"

int kyldVersion(KyldArgs args) {
  if (!args.empty()) return refuseCommandLine("version", unknownOption(args[0]));
  std::puts(KY_LIVING_SDK_VERSION);
  return 0;
}
