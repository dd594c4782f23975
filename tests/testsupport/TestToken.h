// A session token as the cloud would issue it, sealed with the key the last verifyInit agreed:
// "<actions>_<md5 of this device's id>_<expiry>_x". Header only, so the Node.js module's test
// build can use it too.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "utils/AesCipher.h"
#include "utils/CodecUtil.h"
#include "utils/KYDeviceUtils.h"

inline std::string testMd5Hex(const std::string& text) {
  uint8_t* digest = md5sum(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  char* hex = digest != nullptr ? hexEncode(digest, 16) : nullptr;
  std::string answer = hex != nullptr ? hex : "";
  mFree(hex);
  mFree(digest);
  return answer;
}

inline std::string sealTestToken(int32_t livingType, int64_t lifetimeSeconds = 60) {
  const std::string clear = std::to_string(livingType) + "_" + testMd5Hex(KYDeviceUtils::getDeviceId()) + "_" +
                            std::to_string(static_cast<int64_t>(std::time(nullptr)) + lifetimeSeconds) + "_x";
  char* sealed = nullptr;
  const int status = aesEncryption2(reinterpret_cast<const uint8_t*>(clear.data()), clear.size(), kAesKeyShared, &sealed);
  std::string token = status == 0 && sealed != nullptr ? sealed : "";
  mFree(sealed);
  return token;
}
