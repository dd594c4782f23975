// The record of every outcome the library hands to the host: initialisation, a refused
// start or a detection session.
//
// Threads. A result is a value: copies are independent, and one copy may be read from several
// threads at once but not changed while it is read.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyLivingExport.h>
#include <kylivingdetection/KyLivingLanguage.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Result codes; getCodeStr names them. Which codes and messages an entry point gives is listed
// beside it: KyLivingDetectionManager.h (verifyInit, the sessions), KyLivingProtocol.h (checkToken).
enum : int32_t {
  KLD_SUCCESS = 0,
  KLD_FAILED = 1,
  KLD_PARAME_ERROR = 2,
  KLD_EXCEPTION = 3,
  KLD_TIMEOUT = 4,
  KLD_PERMISSION = 5,
  KLD_UNSUPPORT = 6,
  KLD_CANCEL = 7,
  // The camera is a virtual one (a loopback device, a software test driver), and virtual cameras
  // are not allowed (KyLivingConfig::SetIsAllowVirtualCamera).
  KLD_VIRTUAL_CAMERA = 8,
};

class KYLD_API KyLivingDetectResult {
 public:
  // Code 0, empty message and data, no token, no video; no side effects.
  KyLivingDetectResult() = default;

  // Sets code, message and data. A non-zero code is reported at once, on the calling
  // thread: a log record goes to the log service (when reporting is on) and an error
  // line "LDTResult: <code>:<msg>" is written.
  static KyLivingDetectResult initWithCode(int32_t code, std::string msg, std::string data);

  // {"code":"<code>","msg":"<msg>","data":"<data>"}. Quotes, backslashes and control
  // characters inside the values are escaped so the text is always valid JSON; every
  // other character (UTF-8 included) is written as it is.
  std::string toJson() const;

  // The name of the code ("KLD_TIMEOUT" for 4); "KLD_FAILED", with an error line, for a
  // code outside 0..8.
  std::string getCodeStr() const;
  static std::string codeName(int32_t code);

  // The message as the people in front of the screen should read it: msg in `language`
  // (KyLivingLanguage.h), or in the view style's language. msg itself never changes.
  std::string displayMsg(KyLivingLanguage language) const { return KyLivingDisplayText(msg_, language); }
  std::string displayMsg() const;

  int32_t code() const { return code_; }
  void setCode(int32_t code) { code_ = code; }
  const std::string& msg() const { return msg_; }
  void setMsg(std::string msg) { msg_ = std::move(msg); }
  const std::string& data() const { return data_; }
  void setData(std::string data) { data_ = std::move(data); }
  // Set only on a passed session.
  const std::optional<std::string>& token() const { return token_; }
  void setToken(std::optional<std::string> token) { token_ = std::move(token); }
  // The recorded session video, when recording is on and the session passed.
  const std::optional<std::vector<uint8_t>>& video() const { return video_; }
  void setVideo(std::optional<std::vector<uint8_t>> video) { video_ = std::move(video); }

 private:
  int32_t code_ = KLD_SUCCESS;
  std::string msg_;
  std::optional<std::string> token_;
  std::string data_;
  std::optional<std::vector<uint8_t>> video_;
};
