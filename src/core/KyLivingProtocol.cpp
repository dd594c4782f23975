/*
 * Public protocol entry points: checking a token, sealing the verification message and sealing
 * bytes with the agreed key. Each one delegates to the KyVerifyProtocol, VerifyMsgBuilder or AES
 * helpers and converts their C-style outputs into std::string or std::optional. Buffers returned
 * by those helpers are copied and then released with mFree.
 */
#include <kylivingdetection/KyLivingProtocol.h>

#include "utils/AesCipher.h"
#include "utils/CodecUtil.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

KyLivingDetectResult KyLivingProtocol::checkToken(const std::string& token) {
  std::string colourSequence;
  // The colour sequence written by the full overload is discarded.
  return checkToken(token, colourSequence);
}

KyLivingDetectResult KyLivingProtocol::checkToken(const std::string& token, std::string& colourSequence) {
  KyTokenCheck check = KyVerifyProtocol::checkToken(token.c_str());
  // The colour sequence is copied out before the outcome is tested, so the caller receives it even
  // when the check fails.
  colourSequence = check.colours;
  // A failed check returns the failure result built by the protocol. A passing one returns a
  // default result whose data is the living type as decimal text: type 3 gives "3".
  if (!check.passed()) return *check.failure;
  KyLivingDetectResult accepted;
  accepted.setData(std::to_string(check.livingType));
  return accepted;
}

std::optional<std::string> KyLivingProtocol::sealVerifyMsg(const std::vector<std::vector<uint8_t>>& jpegImages,
                                                           const std::string& colorHistory,
                                                           int64_t currentTimeSeconds) {
  // Without an explicit origin, the frames are described as coming from the host source.
  return sealVerifyMsg(jpegImages, colorHistory, currentTimeSeconds, KyFrameOrigin::hostSource());
}

std::optional<std::string> KyLivingProtocol::sealVerifyMsg(const std::vector<std::vector<uint8_t>>& jpegImages,
                                                           const std::string& colorHistory, int64_t currentTimeSeconds,
                                                           const KyFrameOrigin& origin) {
  // An empty colour history is passed as a null pointer, not as an empty C string.
  return ::sealVerifyMsg(jpegImages, colorHistory.empty() ? nullptr : colorHistory.c_str(), currentTimeSeconds,
                         &origin);
}

std::optional<std::string> KyLivingProtocol::sealWithAgreedKey(const std::vector<uint8_t>& bytes) {
  char* sealed = nullptr;
  // Empty input, a non-zero status or a missing output buffer all yield std::nullopt.
  if (bytes.empty() || aesEncryption2(bytes.data(), bytes.size(), kAesKeyShared, &sealed) != 0 || sealed == nullptr) {
    return std::nullopt;
  }
  std::string text(sealed);
  // The sealed text is copied into the std::string before the helper's buffer is released.
  mFree(sealed);
  return text;
}
