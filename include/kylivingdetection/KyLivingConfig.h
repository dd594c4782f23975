// Behaviour flags of the library and the crypt key type. One shared instance per process;
// the host sets values before a session and the library reads them when it needs them.
//
// Threads. Every operation may be called from any thread; a session reads each value when it
// needs it, so set them before starting one.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyLivingExport.h>

#include <cstdint>
#include <memory>
#include <string>

class KYLD_API KyLivingConfig {
 public:
  KyLivingConfig();
  ~KyLivingConfig();
  KyLivingConfig(const KyLivingConfig&) = delete;
  KyLivingConfig& operator=(const KyLivingConfig&) = delete;
  // The process-wide instance, created on first use.
  static KyLivingConfig* shareInstance();

  // Restores the defaults.
  void init();

  // Bool setters keep only the lowest bit of their argument.
  void SetIsAutoUploadVerifyMsg(int value);
  bool GetIsAutoUploadVerifyMsg() const;
  void SetIsRecordLdtVideo(int value);
  bool GetIsRecordLdtVideo() const;
  void SetIsDeleteVideoInNext(int value);
  bool GetIsDeleteVideoInNext() const;
  void SetUseStrictMode(int value);
  bool GetUseStrictMode() const;
  void SetIsSaveImgEveryType(int value);
  bool GetIsSaveImgEveryType() const;
  // Off by default. On: the session is recorded whatever SetIsRecordLdtVideo says, and a passed
  // session, after its verification message, sends the recording with the times at which the
  // colour flash showed each colour, sealed with the session's shared key, to the cloud (which
  // may require it before it passes the session). The result is the same either way; it
  // carries the movie only when SetIsRecordLdtVideo is on.
  void SetIsUploadSessionVideo(int value);
  bool GetIsUploadSessionVideo() const;
  // Off by default: a session whose camera is a virtual one (a loopback device into which a
  // program writes frames, a software test driver; KyLivingCapture.h) is refused at its start
  // with code 8 (KLD_VIRTUAL_CAMERA). On, for development: it runs, and its evidence still says
  // its camera is virtual, which a cloud that requires a physical camera refuses.
  void SetIsAllowVirtualCamera(int value);
  bool GetIsAllowVirtualCamera() const;
  // 0 DEFAULT, 1 SH_CA, anything else TEST.
  void SetKyCryptKeyType(int32_t value);
  int32_t GetKyCryptKeyType() const;

  // The verification cloud: host name (optionally with ":port") of its HTTPS endpoints, an
  // optional CA certificate file trusted instead of the system's, and the limit on connecting
  // and on each whole request (a minute by default). With no host nothing is sent.
  void SetCloudHost(const std::string& host);
  std::string GetCloudHost() const;
  void SetCloudCaFile(const std::string& path);
  std::string GetCloudCaFile() const;
  void SetCloudTimeoutMillis(int64_t millis);
  int64_t GetCloudTimeoutMillis() const;

 private:
  // The values and their locks live in the library: their layout may change without changing
  // this class's size.
  struct State;
  std::unique_ptr<State> state_;
};
