// kyld-model-bootstrap IN.dat OUT.bin: the build's own converter. It links only the model
// codec, because it makes the model that the library (and so kyld-model) embeds.
#include <cstdio>
#include <optional>
#include <string>

#include "dlibwrapper/ModelFiles.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "convert") {
    std::fputs("usage: kyld-model-bootstrap convert IN.dat OUT.bin\n", stderr);
    return 2;
  }
  std::string error;
  if (!kyvorinfo::morlin::convertDlibModel(argv[2], argv[3], error)) {
    std::fprintf(stderr, "kyld-model-bootstrap: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
