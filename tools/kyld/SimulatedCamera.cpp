/*
 * Makes frame sources appear to come from a given camera. CameraPresentedSource forwards open,
 * read and interrupt to the wrapped source and replaces only its origin, with the camera's kernel
 * facts, and its description. The two factories fill those facts for a USB video-class capture
 * device and for a loopback device, and presentedAsCamera pairs any source with either set.
 */
#include "SimulatedCamera.h"

#include <linux/videodev2.h>

#include <string>
#include <utility>

namespace {

// Frames reach the library unchanged; only origin() reports camera_ in place of the wrapped
// source's own origin.
class CameraPresentedSource : public KyFrameSource {
 public:
  CameraPresentedSource(std::shared_ptr<KyFrameSource> frames, KyCameraKernelFacts camera)
      : frames_(std::move(frames)), camera_(std::move(camera)) {}
  bool open(std::string& error) override { return frames_->open(error); }
  KyFrameRead read() override { return frames_->read(); }
  void interrupt() override { frames_->interrupt(); }
  // The description keeps the wrapped source's text and appends the device path.
  std::string describe() const override { return frames_->describe() + " as camera " + camera_.devicePath; }
  KyFrameOrigin origin() const override { return KyFrameOrigin::ofCamera(camera_); }

 private:
  std::shared_ptr<KyFrameSource> frames_;
  KyCameraKernelFacts camera_;
};

}  // namespace

// Fixed facts of a USB capture device: USB identifiers and serial, a PCI and USB sysfs path, three
// pixel formats and monotonic start-of-exposure buffer timestamps.
KyCameraKernelFacts simulatedUsbCamera() {
  KyCameraKernelFacts camera;
  camera.devicePath = "/dev/video0";
  camera.driver = "uvcvideo";
  camera.card = "HD Pro Webcam C920";
  camera.busInfo = "usb-0000:00:14.0-2";
  camera.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                        V4L2_CAP_EXT_PIX_FORMAT | V4L2_CAP_DEVICE_CAPS;
  camera.deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
  camera.sysfsPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
  camera.usbVendor = "046d";
  camera.usbProduct = "082d";
  camera.usbSerial = "7A1B2C3D";
  camera.pixelFormats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_H264, V4L2_PIX_FMT_MJPEG};
  camera.timestampKnown = true;
  camera.timestampFlags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
  return camera;
}

// Loopback facts: a virtual sysfs path, output and memory-to-memory capabilities beside capture,
// no USB identifiers and a single pixel format.
KyCameraKernelFacts simulatedLoopbackCamera() {
  KyCameraKernelFacts camera;
  camera.devicePath = "/dev/video10";
  camera.driver = "v4l2 loopback";
  camera.card = "Dummy video device (0x0000)";
  camera.busInfo = "platform:v4l2loopback-000";
  camera.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_M2M | V4L2_CAP_READWRITE |
                        V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
  // The device caps are the card's capabilities without the DEVICE_CAPS bit itself.
  camera.deviceCaps = camera.capabilities & ~V4L2_CAP_DEVICE_CAPS;
  camera.sysfsPath = "/sys/devices/virtual/video4linux/video10";
  camera.pixelFormats = {V4L2_PIX_FMT_YUYV};
  camera.timestampKnown = true;  // its buffers carry no timestamp flags at all
  return camera;
}

std::shared_ptr<KyFrameSource> presentedAsCamera(std::shared_ptr<KyFrameSource> frames, KyCameraKernelFacts camera) {
  return std::make_shared<CameraPresentedSource>(std::move(frames), std::move(camera));
}
