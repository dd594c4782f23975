// Where a session's frames come from, as the evidence states it: a camera (with what the kernel
// says about it), a video file, the host's own frame source or the virtual subject.
//
// A passed session seals its frames' origin into the verification message, and the cloud may
// require a physical camera (kyld-cloud --require-camera). What that proves: that the unmodified
// library read this from the kernel. A client that is not the unmodified library can state
// anything here, as it can seal anything; see docs/EFFICACY.md.
//
// Threads. Plain values: copies are independent.
//
// Header only: the types of KyFrameSource.h, KyLivingCapture.h and KyLivingProtocol.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the kernel says about a V4L2 device node: the answers of VIDIOC_QUERYCAP,
// VIDIOC_ENUM_FMT and VIDIOC_QUERYBUF, and where sysfs places the device.
struct KyCameraKernelFacts {
  std::string devicePath;     // the node as named, e.g. "/dev/video0"
  std::string driver;         // e.g. "uvcvideo", "v4l2 loopback", "vivid"
  std::string card;           // the device's label, which some drivers let anyone rename
  std::string busInfo;        // e.g. "usb-0000:00:14.0-8", "platform:v4l2loopback-000"
  uint32_t capabilities = 0;  // of the whole device (V4L2_CAP_*)
  uint32_t deviceCaps = 0;    // of this node, when capabilities has V4L2_CAP_DEVICE_CAPS
  // Where /sys/class/video4linux/<node>/device resolves (the node's own sysfs place when it has
  // no device link), e.g. "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-8/1-8:1.0" or
  // "/sys/devices/virtual/video4linux/video0"; "" when sysfs does not say.
  std::string sysfsPath;
  // Of the USB device above it, "" when it is on no USB bus: four hex digits each, and its serial
  // number when it has one.
  std::string usbVendor;
  std::string usbProduct;
  std::string usbSerial;
  std::vector<uint32_t> pixelFormats;  // the capture formats' four-character codes, in the driver's order
  // The flags of a capture buffer (V4L2_BUF_FLAG_TIMESTAMP_* and TSTAMP_SRC_*), when the device
  // gave one; a device busy elsewhere gives none.
  bool timestampKnown = false;
  uint32_t timestampFlags = 0;
};

// What a camera is, judged from its kernel facts alone (never from its label).
enum class KyCameraClass {
  Physical,      // a sensor on a hardware bus, with colour pictures
  Virtual,       // a loopback device, a software test driver or anything frames are written into
  InfraredOnly,  // a sensor with grey pictures only: an infrared camera
};

inline const char* kyCameraClassName(KyCameraClass cameraClass) {
  switch (cameraClass) {
    case KyCameraClass::Physical: return "physical";
    case KyCameraClass::Virtual: return "virtual";
    case KyCameraClass::InfraredOnly: return "infrared-only";
  }
  return "virtual";
}

struct KyFrameOrigin {
  enum class Kind {
    HostSource,      // a KyFrameSource of the host's own (what the library cannot look into)
    Camera,          // a V4L2 device the library opened or described: `camera` holds its facts
    VideoFile,       // a video file the library decodes
    VirtualSubject,  // the virtual subject (kylivingdetection-subject)
  };
  Kind kind = Kind::HostSource;
  KyCameraKernelFacts camera;  // Kind::Camera only

  static KyFrameOrigin hostSource() { return {}; }
  static KyFrameOrigin ofCamera(KyCameraKernelFacts facts) { return {Kind::Camera, std::move(facts)}; }
  static KyFrameOrigin videoFile() { return {Kind::VideoFile, {}}; }
  static KyFrameOrigin virtualSubject() { return {Kind::VirtualSubject, {}}; }
};

// The names the evidence and the cloud's record use: "host-source", "camera", "video-file",
// "virtual-subject".
inline const char* kyFrameOriginKindName(KyFrameOrigin::Kind kind) {
  switch (kind) {
    case KyFrameOrigin::Kind::HostSource: return "host-source";
    case KyFrameOrigin::Kind::Camera: return "camera";
    case KyFrameOrigin::Kind::VideoFile: return "video-file";
    case KyFrameOrigin::Kind::VirtualSubject: return "virtual-subject";
  }
  return "host-source";
}
