// The protocol with the verification cloud on its own, for hosts that run their own capture
// (or test their cloud): after KyLivingDetectionManager::verifyInit has agreed a key with the
// cloud, check the cloud's token and seal a verification message with that key.
//
// Threads. Any thread; the agreed key is the process's and is guarded.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyFrameOrigin.h>
#include <kylivingdetection/KyLivingDetectResult.h>
#include <kylivingdetection/KyLivingExport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KYLD_API KyLivingProtocol {
 public:
  // Deciphers the token with the agreed key and checks it as a session start does (device,
  // expiry); hands its colour sequence to the colour check. Code 0 with the token's action
  // list as data (decimal text), or the refusal a session start would give. Outcomes (code,
  // msg exactly as set):
  //   0 KLD_SUCCESS      ""                     data: the token's action list; the list itself is
  //                                             not judged here (a session start refuses a list it
  //                                             cannot run, KyLivingDetectionManager.h)
  //   2 KLD_PARAME_ERROR "TOKEN解密失败"        the token does not decipher with the agreed key
  //                                             (data: the token)
  //   2 KLD_PARAME_ERROR "TOKEN数据格式不正确"  fewer than four fields in the deciphered token
  //   2 KLD_PARAME_ERROR "deviceid验证失败"     the token was made for another device (data: the token)
  //   2 KLD_PARAME_ERROR "token过期"            the token's expiry has passed (data: the token)
  static KyLivingDetectResult checkToken(const std::string& token);
  // The same check, also giving the token's colour sequence (digits of the colour table, ""
  // when the token names none), for a host that shows the colour flash itself.
  static KyLivingDetectResult checkToken(const std::string& token, std::string& colourSequence);

  // The verification message of a passed session: "flatbuffer@" and the Base64 of the message
  // enciphered with the agreed key. `colorHistory` is the colour check's history, or empty for
  // a session without one. Nothing when no key has been agreed. The message says its frames came
  // from the host's own source.
  static std::optional<std::string> sealVerifyMsg(const std::vector<std::vector<uint8_t>>& jpegImages,
                                                  const std::string& colorHistory, int64_t currentTimeSeconds);
  // The same, stating where the frames came from (KyFrameOrigin.h): a host that captured them
  // from a camera itself states what the kernel says of it (KyLivingCapture::listCameras gives
  // it). A cloud that requires a physical camera judges the camera from these facts.
  static std::optional<std::string> sealVerifyMsg(const std::vector<std::vector<uint8_t>>& jpegImages,
                                                  const std::string& colorHistory, int64_t currentTimeSeconds,
                                                  const KyFrameOrigin& origin);

  // Any bytes sealed as the session video and its timeline travel to the cloud: the Base64 of
  // the bytes enciphered with the agreed key. For a host that records the session itself.
  // Nothing when no key has been agreed or `bytes` is empty.
  static std::optional<std::string> sealWithAgreedKey(const std::vector<uint8_t>& bytes);
};
