// The cameras (and stand-ins for a camera) that a capture session can be built on.
//
// By default the list holds the V4L2 capture devices of this machine, all facing the user (Front),
// and a session takes the physical colour camera among them (KyLivingCapture.h says which). A host
// or tool may replace the list, e.g. with a video file or a scripted source in front position.
#pragma once

#include <kylivingdetection/KyLivingCapture.h>

#include "platform/camera/KyCameraKernel.h"
#include "platform/camera/KyFrameSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct KyCaptureDevice {
  enum class Kind { Camera, VideoFile, Scripted };

  Kind kind = Kind::Camera;
  std::string path;  // device node or video file
  KyCaptureDevicePosition position = KyCaptureDevicePosition::Front;
  std::shared_ptr<KyFrameSource> scriptedSource;  // Kind::Scripted only

  static KyCaptureDevice camera(std::string devicePath,
                                KyCaptureDevicePosition position = KyCaptureDevicePosition::Front);
  static KyCaptureDevice videoFile(std::string filePath,
                                   KyCaptureDevicePosition position = KyCaptureDevicePosition::Front);
  static KyCaptureDevice scripted(std::shared_ptr<KyFrameSource> source,
                                  KyCaptureDevicePosition position = KyCaptureDevicePosition::Front);
  // "camera" (the default camera), "camera:ID" (an id of KyCameraInfo), "camera:DEVICE" (a path)
  // or "video:FILE"; none (with a reason) otherwise.
  static std::optional<KyCaptureDevice> fromSourceText(const std::string& text, std::string& error,
                                                       const KyCameraKernel& kernel = KyCameraKernel::system());

  // A new source reading this device (the scripted source itself for Kind::Scripted).
  std::shared_ptr<KyFrameSource> makeSource(const KyCaptureOptions& options = {}) const;
  std::string describe() const;
  // Where its frames would come from: for a camera, what the kernel says of it now (an unopenable
  // one is a camera the kernel does not describe); a scripted source answers for itself.
  KyFrameOrigin origin(const KyCameraKernel& kernel = KyCameraKernel::system()) const;
};

class KyCaptureDevices {
 public:
  // The host's list when one is set, else the V4L2 capture devices found now.
  static std::vector<KyCaptureDevice> list();
  // With the host's list, the last listed device at that position; without one, the default
  // camera at the front and nothing elsewhere. None when there is none.
  static std::optional<KyCaptureDevice> atPosition(KyCaptureDevicePosition position);
  static void setDevices(std::vector<KyCaptureDevice> devices);
  // Back to the devices of this machine.
  static void useSystemDevices();
  // The V4L2 nodes under /dev that capture video (or refuse to open, so that a permission check
  // can say so), in name order.
  static std::vector<KyCaptureDevice> systemCameras(const KyCameraKernel& kernel = KyCameraKernel::system());
  // The same, described and classified, with their ids (KyCameraInfo).
  static std::vector<KyCameraInfo> describeSystemCameras(const KyCameraKernel& kernel = KyCameraKernel::system());
  // The camera a session takes when none is named: the first physical one, else the first that
  // cannot be opened, else the first virtual one; never an infrared-only one.
  static std::optional<KyCaptureDevice> defaultCamera(const KyCameraKernel& kernel = KyCameraKernel::system());
  // Best effort for a camera: continuous automatic exposure, then locked focus; each step is skipped
  // silently when the device does not offer it or cannot be opened.
  static void configureForCapture(const KyCaptureDevice& device);
};
