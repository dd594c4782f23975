/*
 * Applies the camera rules declared in the header in a fixed order, and the first rule that
 * matches decides. Five rules mark a device Virtual: missing driver, named loopback or test
 * driver, writable capabilities, a virtual sysfs path and copied timestamps. Next, a device
 * offering only grey or depth formats is InfraredOnly. Anything left is Physical.
 */
#include "utils/CameraClassifier.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Drivers whose frames a program writes (the loopback module reports "v4l2 loopback"), and the
// kernel's software test drivers, which make theirs up. A driver missing here is still caught by
// the rules below when frames can be written into it or it sits on no hardware bus.
constexpr std::array<std::string_view, 3> kLoopbackDrivers = {"v4l2 loopback", "v4l2loopback", "akvcam"};
// Kernel software test drivers, matched by exact driver name.
constexpr std::array<std::string_view, 3> kTestDrivers = {"vivid", "vimc", "visl"};

// Capabilities that let frames be written into the node: video output and memory-to-memory, in
// single- and multi-plane forms.
constexpr uint32_t kWritableCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE | V4L2_CAP_VIDEO_M2M |
                                   V4L2_CAP_VIDEO_M2M_MPLANE;

// Devices registered under this sysfs prefix have no hardware bus.
constexpr std::string_view kVirtualSysfs = "/sys/devices/virtual/";

template <size_t N>
bool named(const std::array<std::string_view, N>& names, const std::string& driver) {
  // Exact, case-sensitive comparison against the driver name.
  return std::find(names.begin(), names.end(), driver) != names.end();
}

}  // namespace

uint32_t nodeCapabilities(const KyCameraKernelFacts& facts) {
  // When V4L2_CAP_DEVICE_CAPS is set, deviceCaps describes this node alone. Otherwise the
  // device-wide capabilities are used.
  return (facts.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? facts.deviceCaps : facts.capabilities;
}

bool isGreyPixelFormat(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_Y4:
    case V4L2_PIX_FMT_Y6:
    case V4L2_PIX_FMT_Y10:
    case V4L2_PIX_FMT_Y12:
    case V4L2_PIX_FMT_Y14:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE:
    case V4L2_PIX_FMT_Y10BPACK:
    case V4L2_PIX_FMT_Y10P:
    case V4L2_PIX_FMT_Y8I:
    case V4L2_PIX_FMT_Y12I:
    case V4L2_PIX_FMT_Z16:
    case V4L2_PIX_FMT_INZI:
    case V4L2_PIX_FMT_CNF4:
      return true;
    default:
      return false;
  }
}

KyCameraJudgement classifyCamera(const KyCameraKernelFacts& facts) {
  using enum KyCameraClass;
  // An empty driver name means no V4L2 description was gathered.
  if (facts.driver.empty()) return {Virtual, "the kernel does not describe it as a V4L2 device"};
  if (named(kLoopbackDrivers, facts.driver)) return {Virtual, "a loopback driver: a program writes its frames"};
  if (named(kTestDrivers, facts.driver)) return {Virtual, "a software test driver: it makes its frames up"};
  if ((nodeCapabilities(facts) & kWritableCaps) != 0) return {Virtual, "frames can be written into it"};
  if (std::string_view(facts.sysfsPath).starts_with(kVirtualSysfs)) return {Virtual, "it sits on no hardware bus"};
  // The timestamp rule applies only when the flags were actually read, so an unread value of zero
  // is never interpreted.
  if (facts.timestampKnown &&
      (facts.timestampFlags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_COPY) {
    return {Virtual, "its frames' times are copied from a writer"};
  }
  // The non-empty test is needed because all_of is true for an empty list. Without it, a device
  // offering no formats would be classed as infrared.
  if (!facts.pixelFormats.empty() &&
      std::all_of(facts.pixelFormats.begin(), facts.pixelFormats.end(), isGreyPixelFormat)) {
    return {InfraredOnly, "it offers grey pictures only: an infrared camera"};
  }
  return {Physical, "a capture device on a hardware bus"};
}
