#include <kylivingdetection/KyLivingDetectionManager.h>

#include <fstream>

#include "KyLivingDetectionViewController.h"
#include "KyRunningSession.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "platform/camera/KyCameraAuthorization.h"
#include "platform/camera/KyCaptureDevice.h"
#include "platform/movie/KyMovieFiles.h"
#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyNavigationController.h"
#include "utils/CameraClassifier.h"
#include "utils/VerifyProtocol.h"

namespace {

KyLivingDetectResult alreadyRunning() {
  return KyLivingDetectResult::initWithCode(KLD_EXCEPTION, "已有检测正在进行", "");
}

KyLivingDetectResult permissionRefused() {
  return KyLivingDetectResult::initWithCode(KLD_PERMISSION, "没有开启摄像头权限", "");
}

// A session on a virtual camera would judge frames a program wrote, unless the host allows it
// (for development). A camera the kernel does not describe at all is not judged here: it cannot
// be opened, which the permission check or the session's start reports.
std::optional<KyLivingDetectResult> refuseVirtualCamera() {
  if (KyLivingConfig::shareInstance()->GetIsAllowVirtualCamera()) return std::nullopt;
  std::optional<KyCaptureDevice> device = KyCaptureDevices::atPosition(KyCaptureDevicePosition::Front);
  if (!device) return std::nullopt;
  const KyFrameOrigin origin = device->origin();
  if (origin.kind != KyFrameOrigin::Kind::Camera || origin.camera.driver.empty() ||
      classifyCamera(origin.camera).cameraClass != KyCameraClass::Virtual) {
    return std::nullopt;
  }
  return KyLivingDetectResult::initWithCode(KLD_VIRTUAL_CAMERA, "不支持虚拟摄像头", "");
}

void showDetectionScreen(const std::shared_ptr<KyViewController>& father,
                         const std::shared_ptr<KyLivingDetectionViewController>& controller, int64_t type) {
  if (type == 1) {
    std::shared_ptr<KyNavigationController> navigation = std::dynamic_pointer_cast<KyNavigationController>(father);
    if (!navigation && father) navigation = father->navigationController();
    if (navigation) navigation->pushViewController(controller, true);
  } else if (type == 2 && father) {
    father->presentViewController(controller, true);
  }
}

}  // namespace

void KyLivingDetectionManager::startDetect(const std::string& token,
                                           const std::shared_ptr<KyViewController>& viewController,
                                           KyLivingDetectCallback callback) {
  startDetect2(token, viewController, std::move(callback), 1);
}

void KyLivingDetectionManager::startDetect2(const std::string& token,
                                            const std::shared_ptr<KyViewController>& viewController,
                                            KyLivingDetectCallback callback, int64_t windowSwitchType) {
  // The landmark model loads while the token is checked and the screen is built.
  KyDlibWrapper::preloadInBackground();
  switch (KyCameraAuthorization::authorizationStatus()) {
    case KyCameraAuthorizationStatus::Authorized:
      verifyEntry(token, viewController, std::move(callback), windowSwitchType);
      return;
    case KyCameraAuthorizationStatus::NotDetermined:
      KyCameraAuthorization::requestAccess([=](bool granted) {
        KyMainLoop::shared().post([=] {
          if (granted) {
            verifyEntry(token, viewController, callback, windowSwitchType);
          } else if (callback) {
            callback(permissionRefused());
          }
        });
      });
      return;
    case KyCameraAuthorizationStatus::Restricted:
    case KyCameraAuthorizationStatus::Denied:
      if (callback) callback(permissionRefused());
      return;
  }
}

// A virtual camera, a refused token or an action list the detectors cannot run reaches the
// callback at once, on the calling thread; otherwise the screen is made and shown on the UI thread.
void KyLivingDetectionManager::verifyEntry(const std::string& token,
                                           const std::shared_ptr<KyViewController>& viewController,
                                           KyLivingDetectCallback callback, int64_t windowSwitchType) {
  if (std::optional<KyLivingDetectResult> refused = refuseVirtualCamera()) {
    if (callback) callback(*refused);
    return;
  }
  // One session at a time: the detectors, the colour check and the agreed key are the process's.
  if (!KyRunningSession::claim()) {
    if (callback) callback(alreadyRunning());
    return;
  }
  KyTokenCheck check = KyVerifyProtocol::checkToken(token.c_str());
  if (!check.passed()) {
    KyRunningSession::release();
    if (callback) callback(*check.failure);
    return;
  }
  const int32_t livingType = static_cast<int32_t>(check.livingType);
  if (livingType <= 0 || livingType > 9999 || KyVerifyProtocol::unsupportedAction(livingType)) {
    KyRunningSession::release();
    KyLivingDetectResult refused =
        KyLivingDetectResult::initWithCode(KLD_UNSUPPORT, "不支持的检测类型 " + std::to_string(livingType), "");
    if (callback) callback(refused);
    return;
  }
  if (std::optional<KyLivingDetectResult> refused =
          KyLivingDetectionViewController::refuseColorCheckWithoutColors(livingType)) {
    KyRunningSession::release();
    if (callback) callback(*refused);
    return;
  }
  const int64_t type = windowSwitchType >= 2 ? 2 : windowSwitchType;
  KyMainLoop::shared().post([=] {
    auto controller = KyLivingDetectionViewController::initAndSetFatherView(viewController);
    KyRunningSession::attach(controller);
    controller->setModalPresentationStyle(KyModalPresentationStyle::FullScreen);
    controller->setExtendedLayoutIncludesOpaqueBars(true);
    controller->setLivingType(livingType);
    controller->setCallback(callback);
    controller->setToken(token);
    controller->setWindowSwitchType(type);
    showDetectionScreen(viewController, controller, type);
  });
}

std::string KyLivingDetectionManager::GetLdtVideoFilePath(const std::string& token) {
  return KyMovieFiles::videoFilePath(token);
}

std::optional<std::vector<uint8_t>> KyLivingDetectionManager::GetLdtVideo(const std::string& token) {
  std::ifstream file(GetLdtVideoFilePath(token), std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  std::vector<char> chunk(1 << 16);
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + file.gcount());
  }
  if (file.bad()) return std::nullopt;  // a read error: the bytes would be a truncated movie
  return bytes;
}

std::string KyLivingDetectionManager::GetLdtVideoRootDirectory() { return KyMovieFiles::documentsDirectory(); }

void KyLivingDetectionManager::SetLdtVideoRootDirectory(const std::string& directory) {
  KyMovieFiles::setDocumentsDirectory(directory);
}
