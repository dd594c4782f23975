// Where the frames of the next detection sessions come from: this machine's cameras (the
// default: the first physical colour camera), a named V4L2 device, a video file, or a source of
// the host's own; and what this machine's cameras are.
//
// Cameras. The library reads what the kernel says of each V4L2 capture device (driver, bus,
// capabilities, its place in sysfs, the USB device, the timestamps of its buffers, its formats)
// and classifies it: a physical camera, a virtual one (a loopback device into which a program
// writes frames, whatever label it was given, or a software test driver) or an infrared-only
// one (grey pictures only). A session on a virtual camera is refused at its start unless
// KyLivingConfig::SetIsAllowVirtualCamera is on (KyLivingDetectionManager.h); a passed session
// seals what its frames came from into its evidence (KyFrameOrigin.h).
//
// Threads. Any thread may choose the source; a session reads the choice when it starts, so a
// change never reaches a session under way.
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of it.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyLivingCapture.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyFrameOrigin.h>
#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KyLivingExport.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One of this machine's V4L2 capture devices, as listCameras describes it.
struct KyCameraInfo {
  // Names the camera in "camera:ID" while it stays on its port, whatever its /dev number:
  // "<driver>@<bus info>" (blanks and other characters outside [A-Za-z0-9._:-] as "-"), with
  // "#2", "#3" for further capture nodes of the same device (an infrared node beside the colour
  // one), e.g. "uvcvideo@usb-0000:00:14.0-8"; a node that cannot be opened: its /dev name.
  std::string id;
  std::string label;  // the device's own label ("card"): a loopback device's is whatever it was given
  KyCameraClass cameraClass = KyCameraClass::Virtual;
  std::string classReason;  // why, e.g. "a loopback driver: a program writes its frames"
  std::string driver;       // e.g. "uvcvideo"
  std::string bus;          // the driver's bus info, e.g. "usb-0000:00:14.0-8"
  std::string usbVendor;    // four hex digits each, "" for a device on no USB bus
  std::string usbProduct;
  std::string usbSerial;    // "" when the device has none
  std::string devicePath;   // e.g. "/dev/video0"
  // Why the kernel could not be asked, e.g. "Permission denied" ("" when it could); the class is
  // then Virtual, as nothing shows it is a camera.
  std::string unreadable;
  KyCameraKernelFacts facts;  // everything the kernel said
};

class KYLD_API KyLivingCapture {
 public:
  // Back to this machine's cameras.
  static void useSystemCameras();
  // A V4L2 device node, e.g. "/dev/video2".
  static void useCameraDevice(const std::string& devicePath);
  // A video file, delivered at its own frame rate, cropped and scaled to 480 x 640.
  static void useVideoFile(const std::string& path);
  // The host's own frames.
  static void useFrameSource(std::shared_ptr<KyFrameSource> source);
  // "camera" (the camera chosen when none is named, below), "camera:ID" (an id of listCameras),
  // "camera:DEVICE" (a path, e.g. "camera:/dev/video2") or "video:FILE"; answers false, with a
  // reason in error and the choice unchanged, for any other text. The reasons:
  //   "no camera found (no V4L2 capture device under /dev)"  for "camera" on a machine without one
  //   "no camera has the id \"ID\""  for "camera:ID" when none of listCameras has it
  //   "unknown source \"TEXT\" (expected camera, camera:DEVICE or video:FILE)"  for any other text
  static bool useSourceText(const std::string& text, std::string& error);

  // A new source reading a camera or video file named by such a text, to wrap or hand to
  // useFrameSource; empty, with one of the reasons above in error, for any other text.
  static std::shared_ptr<KyFrameSource> makeSource(const std::string& text, std::string& error);

  // A readable description of the chosen source, e.g. "video file clip.mp4".
  static std::string describeSource();

  // This machine's V4L2 capture devices, in /dev order, each read afresh from the kernel (a
  // device streaming elsewhere is described without its buffers' timestamps). When no camera is
  // named, a session takes the first physical one; else the first that cannot be opened (so the
  // permission refusal says why); else the first virtual one (refused unless allowed); never an
  // infrared-only one.
  static std::vector<KyCameraInfo> listCameras();
};
