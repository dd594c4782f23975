// The library's entry point for a host: shared configuration and view style, the
// initialisation message, starting a detection session from a token, the version and the
// session videos.
//
// Threads. verifyInit, startDetect, startDetect2 and verifyEntry may be called from any thread;
// the token is checked on the calling thread and the detection screen is made and shown on the
// UI thread (KyLivingUIThread.h), which must be running. The session's callback runs once, on
// the UI thread; a refusal (camera permission, a virtual camera, token, a session already
// running) reaches it at once, on the calling thread. One session runs at a time: a start while another has not yet
// answered is refused with code 3 (KLD_EXCEPTION), "已有检测正在进行". LivingConfigInstance,
// LivingViewStyleInstance, getSdkVersion and the video operations: any thread.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core):
// LivingConfigInstance, LivingViewStyleInstance, verifyInit and getSdkVersion. The sessions and
// their videos (startDetect, startDetect2, verifyEntry, the GetLdtVideo and LdtVideoRootDirectory
// operations) are libkylivingdetection's alone: they are declared only where the session library
// is used, so a core-only host that calls one fails to compile instead of failing to link. A
// core-only host gets KYLD_CORE_ONLY from the core library's CMake target
// (KyLivingDetection::core) and pkg-config file (kylivingdetection-core); the session library's
// hosts include this header, or kylivingdetection/KyLivingDetection.h, as before.
//
// Every outcome is a KyLivingDetectResult (KyLivingDetectResult.h); code, the name getCodeStr
// gives it and msg exactly as the library sets it. Data is empty unless said.
//
// verifyInit:
//   0 KLD_SUCCESS      "初始化成功"          data: the enciphered initialisation message
//   6 KLD_UNSUPPORT    "不支持的检测类型 D"  D: the list's first digit outside 1-6, or 0 for a gap
//                                            after an action (e.g. 2036)
//   3 KLD_EXCEPTION    "ECC密钥生成错误", "获取ECC私钥异常", "获取ECC公钥异常", "JSON数据序列化失败",
//                      "JAES加密失败" or "更新密钥失败": the key pair, the message or the agreed
//                      key could not be made
#pragma once

#include <kylivingdetection/KyLivingExport.h>

#include <kylivingdetection/KyLivingConfig.h>
#include <kylivingdetection/KyLivingDetectResult.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyViewController;

using KyLivingDetectCallback = std::function<void(const KyLivingDetectResult&)>;

class KYLD_API KyLivingDetectionManager {
 public:
  static KyLivingConfig* LivingConfigInstance();
  static KyLivingViewStyle* LivingViewStyleInstance();

  // The enciphered initialisation message for the action list (up to four digits 1-6), as
  // the data of a code-0 result, or the failure result (outcomes above).
  static KyLivingDetectResult verifyInit(int32_t livingType);

  static std::string getSdkVersion();

#ifndef KYLD_CORE_ONLY
  // ---- The session library's (libkylivingdetection) ----

  // startDetect2 with window switch type 1 (pushed onto the screen's navigation stack).
  static void startDetect(const std::string& token, const std::shared_ptr<KyViewController>& viewController,
                          KyLivingDetectCallback callback);
  // Checks camera permission, then that the camera is no virtual one, then the token, then shows
  // the detection screen from the host's screen: 1 pushed, 2 or more presented full screen, below
  // 1 created but not shown. The callback runs once with the session's outcome, on the UI thread,
  // or at once with a permission, camera or token refusal.
  //
  // Outcomes of startDetect, startDetect2 and verifyEntry, each the callback's one result.
  // Refused at once, nothing shown (a refused permission after the system's question arrives
  // on the UI thread):
  //   5 KLD_PERMISSION   "没有开启摄像头权限"   camera permission refused (not verifyEntry, which
  //                                             does not ask)
  //   8 KLD_VIRTUAL_CAMERA "不支持虚拟摄像头"   the session's camera is a virtual one (a loopback
  //                                             device, a software test driver: KyLivingCapture.h)
  //                                             and KyLivingConfig::SetIsAllowVirtualCamera is off
  //   3 KLD_EXCEPTION    "已有检测正在进行"     another session has not answered yet
  //   2 KLD_PARAME_ERROR "TOKEN解密失败"        the token does not decipher with the agreed key
  //                                             (data: the token)
  //   2 KLD_PARAME_ERROR "TOKEN数据格式不正确"  fewer than four fields in the deciphered token, or
  //                                             the colour check (6) with no colours in the token
  //   2 KLD_PARAME_ERROR "deviceid验证失败"     the token was made for another device (data: the token)
  //   2 KLD_PARAME_ERROR "token过期"            the token's expiry has passed (data: the token)
  //   6 KLD_UNSUPPORT    "不支持的检测类型 N"   N: the token's whole action list, which is outside
  //                                             1..9999, holds a digit other than 1-6 or a gap
  // At the session's end, on the UI thread:
  //   0 KLD_SUCCESS      "终端检测完成"         every action passed. data: the verification message
  //                                             ("flatbuffer@..."), or the cloud's record id when
  //                                             SetIsAutoUploadVerifyMsg is on and the cloud took it;
  //                                             token(): the session's token; video(): the recording
  //                                             when SetIsRecordLdtVideo is on and it was written whole
  //   3 KLD_EXCEPTION    "VerifyMsg加密失败"    the actions passed but no key has been agreed to seal
  //                                             the verification message
  //   4 KLD_TIMEOUT      "执行超时:N s"         the actions ran out of time: N is 30 s per action
  //   4 KLD_TIMEOUT      "执行超时"             the screen was left (navigated away from) more than
  //                                             30 s after the session started
  //   7 KLD_CANCEL       "用户主动退出"         the exit button, Escape, KyLivingSession::exit, or the
  //                                             screen left within 30 s of the start
  static void startDetect2(const std::string& token, const std::shared_ptr<KyViewController>& viewController,
                           KyLivingDetectCallback callback, int64_t windowSwitchType);
  // startDetect2 without the camera permission check (the virtual camera is still refused).
  static void verifyEntry(const std::string& token, const std::shared_ptr<KyViewController>& viewController,
                          KyLivingDetectCallback callback, int64_t windowSwitchType);

  // The session video of a token: "<documents>/KyVideo" + the token's first 10 characters
  // (the whole token when shorter) + ".mov".
  static std::string GetLdtVideoFilePath(const std::string& token);
  static std::optional<std::vector<uint8_t>> GetLdtVideo(const std::string& token);
  static std::string GetLdtVideoRootDirectory();
  // Where session videos go from now on (default: $XDG_DATA_HOME/KyLivingDetection/Documents,
  // else ~/.local/share/KyLivingDetection/Documents).
  static void SetLdtVideoRootDirectory(const std::string& directory);
#endif
};
