// What real V4L2 drivers answer about their devices (the capability query, the formats, a
// buffer's flags, where sysfs puts them, the USB device's files), as a table the tests replay
// through the library's kernel seam, and the facts the library should read from each.
#pragma once

#include <kylivingdetection/KyFrameOrigin.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CameraDriverAnswer {
  std::string what;  // e.g. "USB webcam through uvcvideo"
  std::string node;  // its name under /dev, e.g. "video0"
  int openError = 0;  // -errno when the node refuses to open
  std::string driver;
  std::string card;
  std::string busInfo;
  uint32_t capabilities = 0;
  uint32_t deviceCaps = 0;
  std::vector<uint32_t> formats;
  std::optional<uint32_t> bufferFlags;    // none: the device gives no buffer (busy, no writer yet)
  std::optional<std::string> deviceLink;  // where /sys/class/video4linux/<node>/device resolves
  std::string sysfsNode;                  // where /sys/class/video4linux/<node> resolves
  std::string usbFolder;                  // the USB device's sysfs folder ("" off USB)
  std::string idVendor;
  std::string idProduct;
  std::optional<std::string> serial;
  // What the library should make of it: none for a node that captures no video.
  std::optional<KyCameraClass> expected;
  std::string reason;  // a part of the expected reason

  std::string devicePath() const { return "/dev/" + node; }
  // The facts the library should read of it.
  KyCameraKernelFacts facts() const;
};

const std::vector<CameraDriverAnswer>& cameraDriverAnswers();
// The row whose `what` begins with `what`.
const CameraDriverAnswer& cameraDriverAnswer(std::string_view what);
