/*
 * Decides camera permission by actually opening the front camera's path and turning the open()
 * result into a status. A fixed answer, stored in an atomic int, replaces that probe while it is
 * set. requestAccess only reuses authorizationStatus, so its callback runs before it returns.
 */
#include "platform/camera/KyCameraAuthorization.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// -1 when no answer is fixed, else a status value.
std::atomic<int>& statusOverride() {
  // Holds the enum as an int so that it fits in an atomic; -1 marks "no fixed answer".
  static std::atomic<int> value{-1};
  return value;
}

}  // namespace

KyCameraAuthorizationStatus KyCameraAuthorization::statusForOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return KyCameraAuthorizationStatus::Denied;
    default:
      // Every other errno, such as ENOENT for a node that has vanished, counts as Restricted.
      return KyCameraAuthorizationStatus::Restricted;
  }
}

KyCameraAuthorizationStatus KyCameraAuthorization::statusForPath(const std::string& path) {
  struct stat info {};
  const bool isDeviceNode = ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  // Character devices get the same read-write, non-blocking flags as KyCameraKernel's open, so
  // read-only access is not mistaken for permission; other paths, such as video files, only need
  // to be readable.
  const int flags = (isDeviceNode ? O_RDWR | O_NONBLOCK : O_RDONLY) | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return statusForOpenError(errno);
  ::close(fd);
  return KyCameraAuthorizationStatus::Authorized;
}

KyCameraAuthorizationStatus KyCameraAuthorization::statusForDevice(const KyCaptureDevice& device) {
  // A scripted source has no path to open.
  if (device.kind == KyCaptureDevice::Kind::Scripted) return KyCameraAuthorizationStatus::Authorized;
  return statusForPath(device.path);
}

KyCameraAuthorizationStatus KyCameraAuthorization::authorizationStatus() {
  const int fixed = statusOverride().load();
  // A fixed answer wins over probing the device.
  if (fixed >= 0) return static_cast<KyCameraAuthorizationStatus>(fixed);
  std::optional<KyCaptureDevice> camera = KyCaptureDevices::atPosition(KyCaptureDevicePosition::Front);
  return camera ? statusForDevice(*camera) : KyCameraAuthorizationStatus::Restricted;
}

void KyCameraAuthorization::requestAccess(const std::function<void(bool granted)>& completion) {
  const bool granted = authorizationStatus() == KyCameraAuthorizationStatus::Authorized;
  if (completion) completion(granted);
}

void KyCameraAuthorization::setStatusOverride(std::optional<KyCameraAuthorizationStatus> status) {
  statusOverride() = status ? static_cast<int>(*status) : -1;
}
