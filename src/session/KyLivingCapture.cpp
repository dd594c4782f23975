/*
 * Chooses what the capture devices hold. useSystemCameras returns to the system's cameras; every
 * other setter replaces the list with the one device it builds from a path, a video file, a frame
 * source or source text. makeSource and describeSource read or build sources without changing the
 * list.
 */
#include <kylivingdetection/KyLivingCapture.h>

#include "platform/camera/KyCaptureDevice.h"

void KyLivingCapture::useSystemCameras() { KyCaptureDevices::useSystemDevices(); }

void KyLivingCapture::useCameraDevice(const std::string& devicePath) {
  KyCaptureDevices::setDevices({KyCaptureDevice::camera(devicePath)});
}

void KyLivingCapture::useVideoFile(const std::string& path) {
  KyCaptureDevices::setDevices({KyCaptureDevice::videoFile(path)});
}

void KyLivingCapture::useFrameSource(std::shared_ptr<KyFrameSource> source) {
  KyCaptureDevices::setDevices({KyCaptureDevice::scripted(std::move(source))});
}

bool KyLivingCapture::useSourceText(const std::string& text, std::string& error) {
  std::optional<KyCaptureDevice> device = KyCaptureDevice::fromSourceText(text, error);
  // A text that does not parse leaves the current devices unchanged; error holds what
  // fromSourceText wrote.
  if (!device) return false;
  KyCaptureDevices::setDevices({*device});
  return true;
}

std::shared_ptr<KyFrameSource> KyLivingCapture::makeSource(const std::string& text, std::string& error) {
  std::optional<KyCaptureDevice> device = KyCaptureDevice::fromSourceText(text, error);
  // Builds a source without installing it; the result is null when the text does not parse.
  return device ? device->makeSource() : nullptr;
}

std::string KyLivingCapture::describeSource() {
  std::optional<KyCaptureDevice> device = KyCaptureDevices::atPosition(KyCaptureDevicePosition::Front);
  // Describes the front-position device, or says "no camera" when there is none.
  return device ? device->describe() : "no camera";
}

std::vector<KyCameraInfo> KyLivingCapture::listCameras() { return KyCaptureDevices::describeSystemCameras(); }
