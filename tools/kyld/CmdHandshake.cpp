// kyld handshake: one session's exchange with the cloud through standard input and output.
//
//   out: the initialisation message
//   in:  the cloud's token
//   out: the token check's outcome as JSON
//   out: with JPEG files given and the token accepted, the verification message data
#include <kylivingdetection/KyLivingConfig.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingProtocol.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"

namespace {

struct HandshakeOptions {
  int32_t livingType = 0;
  std::vector<std::string> jpegPaths;
};

bool parseInt(const char* text, int32_t& value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// An argument that names an option rather than a number or a file.
bool isOption(std::string_view argument) {
  return argument.size() > 1 && argument[0] == '-' && !(argument[1] >= '0' && argument[1] <= '9');
}

// False, with the reason, when the command line is refused.
bool parseArgs(KyldArgs args, HandshakeOptions& options, std::string& refusal) {
  size_t i = 0;
  if (i < args.size() && std::string_view(args[i]) == "--crypt-key-type") {
    int32_t type = 0;
    if (i + 1 >= args.size() || !parseInt(args[i + 1], type)) {
      refusal = badValue(args[i]);
      return false;
    }
    KyLivingDetectionManager::LivingConfigInstance()->SetKyCryptKeyType(type);
    i += 2;
  }
  for (size_t j = i; j < args.size(); ++j) {
    if (!isOption(args[j])) continue;
    refusal = unknownOption(args[j]);
    return false;
  }
  if (i >= args.size() || !parseInt(args[i], options.livingType)) {
    refusal = i >= args.size() ? missingOption("LIVINGTYPE") : "LIVINGTYPE '" + std::string(args[i]) + "' is not a number";
    return false;
  }
  options.jpegPaths.assign(args.begin() + static_cast<long>(i) + 1, args.end());
  return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);  // the peer on the other end of the pipe waits for each line
}

// The verification message of a passed session with these images and no colour history.
int printVerifyMsg(const std::vector<std::string>& jpegPaths) {
  std::vector<std::vector<uint8_t>> images(jpegPaths.size());
  for (size_t i = 0; i < jpegPaths.size(); ++i) {
    if (!readFile(jpegPaths[i], images[i])) {
      std::fprintf(stderr, "kyld handshake: cannot read %s\n", jpegPaths[i].c_str());
      return 1;
    }
  }
  std::optional<std::string> data = KyLivingProtocol::sealVerifyMsg(images, "", static_cast<int64_t>(std::time(nullptr)));
  if (!data) return 1;
  printLine(*data);
  return 0;
}

}  // namespace

int kyldHandshake(KyldArgs args) {
  HandshakeOptions options;
  std::string refusal;
  if (!parseArgs(args, options, refusal)) return refuseCommandLine("handshake", refusal);

  KyLivingDetectResult init = KyLivingDetectionManager::verifyInit(options.livingType);
  if (init.code() != KLD_SUCCESS) {
    printLine(init.toJson());
    return 1;
  }
  printLine(init.data());

  std::string token;
  bool haveToken = static_cast<bool>(std::getline(std::cin, token));
  if (!token.empty() && token.back() == '\r') token.pop_back();
  KyLivingDetectResult check = KyLivingProtocol::checkToken(haveToken ? token : std::string());
  if (check.code() != KLD_SUCCESS) {
    printLine(check.toJson());
    return 1;
  }
  printLine("{\"code\":\"0\",\"livingType\":" + check.data() + "}");
  return options.jpegPaths.empty() ? 0 : printVerifyMsg(options.jpegPaths);
}
