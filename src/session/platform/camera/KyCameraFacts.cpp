/*
 * Collects what the kernel reports about one V4L2 node, going only through the KyCameraKernel
 * function table. readCameraFacts opens the node once and queries its capabilities. For a capture
 * node it also lists the pixel formats and probes one buffer's timestamp flags. It closes the node
 * before it resolves the node's sysfs entry and walks up from there to the USB device. videoNodes
 * lists the candidate paths in natural order.
 */
#include "platform/camera/KyCameraFacts.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

#include "utils/CameraClassifier.h"

namespace {

// An open node, closed through the same seam on scope exit.
class OpenNode {
 public:
  // The fd may be a negative errno from the seam; the kernel reference must outlive this object.
  OpenNode(const KyCameraKernel& kernel, const std::string& path) : kernel_(kernel), fd_(kernel.open(path)) {}
  ~OpenNode() {
    if (fd_ >= 0) kernel_.close(fd_);
  }
  OpenNode(const OpenNode&) = delete;
  OpenNode& operator=(const OpenNode&) = delete;
  int fd() const { return fd_; }
  // Succeeds only when the seam's ioctl returns exactly 0.
  bool ask(unsigned long request, void* argument) const { return kernel_.ioctl(fd_, request, argument) == 0; }

 private:
  const KyCameraKernel& kernel_;
  int fd_;
};

// A fixed-size, NUL-padded field of a kernel structure as text.
template <size_t N>
std::string fieldText(const uint8_t (&field)[N]) {
  const auto* text = reinterpret_cast<const char*>(field);
  // strnlen is bounded by N, so a field that fills all N bytes without a NUL still yields N
  // characters.
  return std::string(text, strnlen(text, N));
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Returns empty for a path with no slash or one directly under the root. The ancestor walk below
  // stops anyway once it reaches "/sys/devices", which lacks the trailing slash its loop test
  // needs.
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr uint32_t kMaxFormats = 64;  // no driver offers more; a broken one never ends the list

std::vector<uint32_t> captureFormats(const OpenNode& node) {
  std::vector<uint32_t> formats;
  for (uint32_t index = 0; index < kMaxFormats; ++index) {
    v4l2_fmtdesc format{};
    format.index = index;
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The first refused index ends the list.
    if (!node.ask(VIDIOC_ENUM_FMT, &format)) break;
    formats.push_back(format.pixelformat);
  }
  return formats;
}

// A capture buffer's flags tell where its timestamps come from. Asking costs one buffer,
// allocated and freed at once; a device streaming for someone else refuses and tells nothing.
void readTimestampFlags(const OpenNode& node, KyCameraKernelFacts& facts) {
  v4l2_requestbuffers request{};
  request.count = 1;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // A refusal, for example from a device busy streaming for someone else, leaves timestampKnown
  // false.
  if (!node.ask(VIDIOC_REQBUFS, &request)) return;
  // The driver may grant fewer buffers than asked; with none there is nothing to query.
  if (request.count > 0) {
    v4l2_buffer buffer{};
    buffer.index = 0;
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (node.ask(VIDIOC_QUERYBUF, &buffer)) {
      facts.timestampKnown = true;
      // Only the timestamp type and timestamp source bits are kept from the buffer flags.
      facts.timestampFlags = buffer.flags & (V4L2_BUF_FLAG_TIMESTAMP_MASK | V4L2_BUF_FLAG_TSTAMP_SRC_MASK);
    }
  }
  // A request for zero buffers frees the one allocated above. Its result is ignored because
  // nothing further depends on it.
  v4l2_requestbuffers release{};
  release.count = 0;
  release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  release.memory = V4L2_MEMORY_MMAP;
  node.ask(VIDIOC_REQBUFS, &release);
}

// The device's place in sysfs: where its device link leads, else the node's own entry.
void readSysfsPlace(const KyCameraKernel& kernel, KyCameraKernelFacts& facts) {
  // Resolving first maps a symbolic link such as a /dev/v4l alias to its real node. For example,
  // "/dev/video0" gives the entry "/sys/class/video4linux/video0", whose "device" link is tried
  // first, then the entry itself, and otherwise the path is left empty.
  const std::string node = baseName(kernel.resolve(facts.devicePath).value_or(facts.devicePath));
  const std::string entry = "/sys/class/video4linux/" + node;
  facts.sysfsPath = kernel.resolve(entry + "/device").value_or(kernel.resolve(entry).value_or(""));
}

// The USB device is the first folder above the interface that names a vendor.
void readUsbIdentity(const KyCameraKernel& kernel, KyCameraKernelFacts& facts) {
  // An empty or non-device sysfsPath fails the prefix test at once, so the USB fields stay empty.
  for (std::string folder = facts.sysfsPath; folder.starts_with("/sys/devices/"); folder = parentOf(folder)) {
    std::optional<std::string> vendor = kernel.readFile(folder + "/idVendor");
    // Interface folders have no idVendor, so the walk continues upward to the USB device itself.
    if (!vendor) continue;
    facts.usbVendor = trimmed(*vendor);
    facts.usbProduct = trimmed(kernel.readFile(folder + "/idProduct").value_or(""));
    facts.usbSerial = trimmed(kernel.readFile(folder + "/serial").value_or(""));
    return;
  }
}

}  // namespace

std::optional<KyCameraKernelFacts> readCameraFacts(const KyCameraKernel& kernel, const std::string& devicePath,
                                                   int* openError) {
  KyCameraKernelFacts facts;
  facts.devicePath = devicePath;
  {
    OpenNode node(kernel, devicePath);
    if (node.fd() < 0) {
      // The seam returns -errno, so the caller receives a negative value, for example -EACCES.
      if (openError != nullptr) *openError = node.fd();
      return std::nullopt;
    }
    v4l2_capability capability{};
    // Returning here still closes the node through OpenNode's destructor.
    if (!node.ask(VIDIOC_QUERYCAP, &capability)) return std::nullopt;
    facts.driver = fieldText(capability.driver);
    facts.card = fieldText(capability.card);
    facts.busInfo = fieldText(capability.bus_info);
    facts.capabilities = capability.capabilities;
    facts.deviceCaps = capability.device_caps;
    // Nodes that do not capture video, such as a metadata node, are neither enumerated nor given a
    // test buffer.
    if (capturesVideo(facts)) {
      facts.pixelFormats = captureFormats(node);
      readTimestampFlags(node, facts);
    }
  }
  // By this point the block above has closed the node; sysfs is read only through path functions.
  readSysfsPlace(kernel, facts);
  readUsbIdentity(kernel, facts);
  return facts;
}

bool capturesVideo(const KyCameraKernelFacts& facts) { return (nodeCapabilities(facts) & V4L2_CAP_VIDEO_CAPTURE) != 0; }

std::vector<std::string> videoNodes(const KyCameraKernel& kernel) {
  std::vector<std::string> nodes;
  for (const std::string& name : kernel.listDirectory("/dev")) {
    // The length test drops a bare "video" entry.
    if (name.starts_with("video") && name.size() > 5) nodes.push_back("/dev/" + name);
  }
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    // Shorter names sort first, so "video2" (6 characters) comes before "video10" (7), and names
    // of equal length sort alphabetically.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return nodes;
}
