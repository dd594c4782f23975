/*
 * Provides the list of capture devices a session can use: either a host-supplied list kept under a
 * mutex, or the V4L2 capture nodes found on this machine. Discovery runs videoNodes and
 * readCameraFacts through the kernel seam, keeps capture nodes and those that refuse access, then
 * describeNodes gives them ids and classes. defaultCamera chooses among them by class,
 * fromSourceText parses the textual source forms, and configureForCapture sets exposure and focus
 * controls through a directly opened handle rather than the seam.
 */
#include "platform/camera/KyCaptureDevice.h"

#include "platform/camera/KyCameraFacts.h"
#include "platform/camera/KyLibavFrameSource.h"
#include "utils/CameraClassifier.h"
#include "utils/KyLDCommUtilUI.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// An empty optional means "use this machine's cameras"; an empty vector set by the host means
// there are no devices at all.
struct DeviceListState {
  std::mutex mutex;
  std::optional<std::vector<KyCaptureDevice>> hostDevices;
};

DeviceListState& deviceListState() {
  static DeviceListState state;
  return state;
}

// An open device node, closed on scope exit.
class DeviceHandle {
 public:
  explicit DeviceHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~DeviceHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

int ioctlRetrying(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ::ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  // Unlike the seam's ioctl, this returns -1 and leaves the code in errno; callers here only test
  // for 0.
  return result;
}

// A capture node of this machine: what the kernel said of it, or why it could not be asked.
struct SystemNode {
  std::string path;
  std::optional<KyCameraKernelFacts> facts;
  int openError = 0;  // -errno
};

// The nodes that capture video, and those that exist but refuse us (so that asking for
// permission answers "denied" rather than "no camera").
std::vector<SystemNode> captureNodes(const KyCameraKernel& kernel) {
  std::vector<SystemNode> nodes;
  for (const std::string& path : videoNodes(kernel)) {
    SystemNode node{path, std::nullopt, 0};
    node.facts = readCameraFacts(kernel, path, &node.openError);
    // Only permission errors count as a refusal; a node that fails for another reason is dropped.
    const bool refusedUs = node.openError == -EACCES || node.openError == -EPERM;
    // A node with facts is kept only if it captures video; a node without facts is kept only if it
    // refused us.
    if (node.facts ? capturesVideo(*node.facts) : refusedUs) nodes.push_back(std::move(node));
  }
  return nodes;
}

// Ids stay one word on a command line: blanks and the like become "-".
std::string idText(const std::string& text) {
  std::string id = text;
  for (char& c : id) {
    // For example, "Integrated Camera" becomes "Integrated-Camera", while a bus string such as
    // "usb-0000:00:14.0-1" passes unchanged.
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == ':' || c == '-';
    if (!kept) c = '-';
  }
  return id;
}

// With no slash, rfind's npos plus one wraps to 0 and the whole path is kept.
std::string nodeName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<KyCameraInfo> describeNodes(const std::vector<SystemNode>& nodes) {
  std::vector<KyCameraInfo> cameras;
  std::map<std::string, int> seen;
  for (const SystemNode& node : nodes) {
    KyCameraInfo info;
    info.devicePath = node.path;
    if (!node.facts) {
      info.id = nodeName(node.path);
      // Nodes without facts were kept only for a negative openError, so this names a real
      // permission error.
      info.unreadable = std::strerror(-node.openError);
      info.classReason = "the kernel could not be asked";
      info.facts.devicePath = node.path;
      cameras.push_back(std::move(info));
      continue;
    }
    const KyCameraKernelFacts& facts = *node.facts;
    const std::string base = idText(facts.driver) + "@" + idText(facts.busInfo);
    const int count = ++seen[base];
    // Repeats get a counter in discovery order: two nodes that share the base "uvcvideo@usb-1"
    // become "uvcvideo@usb-1" and "uvcvideo@usb-1#2".
    info.id = count == 1 ? base : base + "#" + std::to_string(count);
    info.label = facts.card;
    const KyCameraJudgement judgement = classifyCamera(facts);
    info.cameraClass = judgement.cameraClass;
    info.classReason = judgement.reason;
    info.driver = facts.driver;
    info.bus = facts.busInfo;
    info.usbVendor = facts.usbVendor;
    info.usbProduct = facts.usbProduct;
    info.usbSerial = facts.usbSerial;
    info.facts = facts;
    cameras.push_back(std::move(info));
  }
  return cameras;
}

bool menuOffers(int fd, uint32_t control, int64_t value) {
  v4l2_querymenu item{};
  item.id = control;
  item.index = static_cast<uint32_t>(value);
  return ioctlRetrying(fd, VIDIOC_QUERYMENU, &item) == 0;
}

bool hasControl(int fd, uint32_t control) {
  v4l2_queryctrl query{};
  query.id = control;
  // A control the driver marks disabled counts as absent.
  return ioctlRetrying(fd, VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & V4L2_CTRL_FLAG_DISABLED);
}

void setControl(int fd, uint32_t control, int32_t value) {
  v4l2_control setting{};
  setting.id = control;
  setting.value = value;
  ioctlRetrying(fd, VIDIOC_S_CTRL, &setting);  // refused settings are skipped
}

void setContinuousAutoExposure(int fd) {
  if (!hasControl(fd, V4L2_CID_EXPOSURE_AUTO)) return;
  // USB cameras usually offer aperture priority (automatic exposure time) rather than full auto.
  for (int64_t mode : {int64_t{V4L2_EXPOSURE_AUTO}, int64_t{V4L2_EXPOSURE_APERTURE_PRIORITY}}) {
    if (menuOffers(fd, V4L2_CID_EXPOSURE_AUTO, mode)) {
      setControl(fd, V4L2_CID_EXPOSURE_AUTO, static_cast<int32_t>(mode));
      return;
    }
  }
}

void lockFocus(int fd) {
  // Setting the auto-focus control to 0 turns autofocus off, which leaves the focus where it is.
  if (hasControl(fd, V4L2_CID_FOCUS_AUTO)) setControl(fd, V4L2_CID_FOCUS_AUTO, 0);
}

}  // namespace

KyCaptureDevice KyCaptureDevice::camera(std::string devicePath, KyCaptureDevicePosition position) {
  return {Kind::Camera, std::move(devicePath), position, nullptr};
}

KyCaptureDevice KyCaptureDevice::videoFile(std::string filePath, KyCaptureDevicePosition position) {
  return {Kind::VideoFile, std::move(filePath), position, nullptr};
}

KyCaptureDevice KyCaptureDevice::scripted(std::shared_ptr<KyFrameSource> source, KyCaptureDevicePosition position) {
  return {Kind::Scripted, "", position, std::move(source)};
}

std::optional<KyCaptureDevice> KyCaptureDevice::fromSourceText(const std::string& text, std::string& error,
                                                               const KyCameraKernel& kernel) {
  if (text == "camera") {
    std::optional<KyCaptureDevice> chosen = KyCaptureDevices::defaultCamera(kernel);
    if (!chosen) error = "no camera found (no V4L2 capture device under /dev)";
    return chosen;
  }
  // "camera:/dev/video0" gives "/dev/video0", keeping the leading slash. This test comes first so
  // that a path is never looked up as an id.
  if (text.starts_with("camera:/")) return camera(text.substr(7));
  // A bare "camera:" has nothing after the colon and falls through to the error below.
  if (text.starts_with("camera:") && text.size() > 7) {
    const std::string id = text.substr(7);
    for (const KyCameraInfo& info : KyCaptureDevices::describeSystemCameras(kernel)) {
      if (info.id == id) return camera(info.devicePath);
    }
    error = "no camera has the id \"" + id + "\"";
    return std::nullopt;
  }
  // A bare "video:" also falls through to the error.
  if (text.starts_with("video:") && text.size() > 6) return videoFile(text.substr(6));
  error = "unknown source \"" + text + "\" (expected camera, camera:DEVICE or video:FILE)";
  return std::nullopt;
}

std::shared_ptr<KyFrameSource> KyCaptureDevice::makeSource(const KyCaptureOptions& options) const {
  switch (kind) {
    case Kind::Camera:
      // origin() reads the node's facts again through the system kernel at the moment the source
      // is made.
      return KyLibavFrameSource::cameraDevice(path, options, origin().camera);
    case Kind::VideoFile:
      return KyLibavFrameSource::videoFile(path, options);
    case Kind::Scripted:
      return scriptedSource;
  }
  return nullptr;
}

std::string KyCaptureDevice::describe() const {
  switch (kind) {
    case Kind::Camera:
      return "camera " + path;
    case Kind::VideoFile:
      return "video file " + path;
    case Kind::Scripted:
      return "scripted source";
  }
  return {};
}

KyFrameOrigin KyCaptureDevice::origin(const KyCameraKernel& kernel) const {
  switch (kind) {
    case Kind::Camera: {
      KyCameraKernelFacts unread;
      unread.devicePath = path;
      // A camera that cannot be read is still described, with only its path filled in.
      return KyFrameOrigin::ofCamera(readCameraFacts(kernel, path).value_or(unread));
    }
    case Kind::VideoFile:
      return KyFrameOrigin::videoFile();
    case Kind::Scripted:
      return scriptedSource ? scriptedSource->origin() : KyFrameOrigin::hostSource();
  }
  return KyFrameOrigin::hostSource();
}

std::vector<KyCaptureDevice> KyCaptureDevices::list() {
  {
    DeviceListState& state = deviceListState();
    std::lock_guard lock(state.mutex);
    // The host list is copied under the lock, while system discovery, which opens device nodes,
    // runs outside it.
    if (state.hostDevices) return *state.hostDevices;
  }
  return systemCameras();
}

void KyCaptureDevices::setDevices(std::vector<KyCaptureDevice> devices) {
  DeviceListState& state = deviceListState();
  std::lock_guard lock(state.mutex);
  state.hostDevices = std::move(devices);
}

void KyCaptureDevices::useSystemDevices() {
  DeviceListState& state = deviceListState();
  std::lock_guard lock(state.mutex);
  state.hostDevices.reset();
}

std::vector<KyCaptureDevice> KyCaptureDevices::systemCameras(const KyCameraKernel& kernel) {
  std::vector<KyCaptureDevice> cameras;
  for (const SystemNode& node : captureNodes(kernel)) cameras.push_back(KyCaptureDevice::camera(node.path));
  return cameras;
}

std::vector<KyCameraInfo> KyCaptureDevices::describeSystemCameras(const KyCameraKernel& kernel) {
  return describeNodes(captureNodes(kernel));
}

std::optional<KyCaptureDevice> KyCaptureDevices::defaultCamera(const KyCameraKernel& kernel) {
  const std::vector<KyCameraInfo> cameras = describeSystemCameras(kernel);
  // Unreadable before virtual: the permission refusal then tells the person what to fix.
  const auto first = [&](auto wanted) -> std::optional<KyCaptureDevice> {
    auto found = std::find_if(cameras.begin(), cameras.end(), wanted);
    if (found == cameras.end()) return std::nullopt;
    return KyCaptureDevice::camera(found->devicePath);
  };
  if (auto physical = first([](const KyCameraInfo& c) { return c.cameraClass == KyCameraClass::Physical; })) {
    return physical;
  }
  if (auto unreadable = first([](const KyCameraInfo& c) { return !c.unreadable.empty(); })) return unreadable;
  return first([](const KyCameraInfo& c) { return c.cameraClass == KyCameraClass::Virtual; });
}

void KyCaptureDevices::configureForCapture(const KyCaptureDevice& device) {
  if (device.kind != KyCaptureDevice::Kind::Camera) return;
  DeviceHandle handle(device.path);
  if (!handle.isOpen()) return;
  setContinuousAutoExposure(handle.fd());
  lockFocus(handle.fd());
}

std::optional<KyCaptureDevice> KyCaptureDevices::atPosition(KyCaptureDevicePosition position) {
  std::optional<std::vector<KyCaptureDevice>> hostDevices;
  {
    DeviceListState& state = deviceListState();
    std::lock_guard lock(state.mutex);
    hostDevices = state.hostDevices;
  }
  // This machine's cameras all face the user.
  if (!hostDevices) return position == KyCaptureDevicePosition::Front ? defaultCamera() : std::nullopt;
  std::optional<KyCaptureDevice> candidate;
  for (KyCaptureDevice& device : *hostDevices) {
    // Every later match overwrites the earlier one, so the last device at that position wins;
    // moving out of the local copy leaves the shared list untouched.
    if (device.position == position) candidate = std::move(device);
  }
  return candidate;
}

std::shared_ptr<KyCaptureDevice> KyLDCommUtilUI::getCaptureDevicePosition(KyCaptureDevicePosition position) {
  std::optional<KyCaptureDevice> candidate = KyCaptureDevices::atPosition(position);
  if (!candidate) return nullptr;
  // Configured each time a device is handed out; any step it cannot take is skipped without error.
  KyCaptureDevices::configureForCapture(*candidate);
  return std::make_shared<KyCaptureDevice>(std::move(*candidate));
}
