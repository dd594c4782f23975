/*
 * Holds a table, built once, of what real and virtual V4L2 drivers report for eleven device nodes:
 * capability answers, formats, buffer flags, sysfs placement and USB identity files. Each row also
 * carries the expected camera class and part of the expected reason. facts() turns a row into the
 * KyCameraKernelFacts the library should read, keeping capture-only fields for capture nodes.
 * Tests fetch the rows either as a whole or by a prefix of their description.
 */
#include "CameraDriverAnswers.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <stdexcept>

namespace {

// These are the whole-device capabilities of a UVC camera that exposes both a video and a metadata
// node, so both capture bits appear. Each node's own deviceCaps carries only one of them.
constexpr uint32_t kUvcCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                              V4L2_CAP_EXT_PIX_FORMAT | V4L2_CAP_DEVICE_CAPS;
constexpr uint32_t kUvcVideoNode = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr uint32_t kUvcMetaNode = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
// UVC buffers are stamped on the monotonic clock at the start of exposure.
constexpr uint32_t kUvcTimestamps = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
// The loopback module reports itself a memory-to-memory device; with exclusive_caps=1 it shows
// only capture once a program writes into it. Its buffers carry no timestamp flags at all.
constexpr uint32_t kLoopbackNode = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_M2M |
                                   V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
// This is the loopback node once exclusive caps hide its output side: capture only, but still
// marked memory-to-memory.
constexpr uint32_t kExclusiveLoopbackNode =
    V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_M2M | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
constexpr uint32_t kPlainCaptureNode = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;

const std::string kC920Usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
const std::string kLaptopUsb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-8";

// Row order matters, because cameraDriverAnswer returns the first row whose description starts
// with the prefix asked for.
std::vector<CameraDriverAnswer> makeAnswers() {
  using enum KyCameraClass;
  std::vector<CameraDriverAnswer> rows;
  rows.push_back({"USB webcam through uvcvideo", "video0", 0, "uvcvideo", "HD Pro Webcam C920", "usb-0000:00:14.0-2",
                  kUvcCaps, kUvcVideoNode, {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_H264, V4L2_PIX_FMT_MJPEG}, kUvcTimestamps,
                  kC920Usb + "/1-2:1.0", kC920Usb + "/1-2:1.0/video4linux/video0", kC920Usb, "046d", "082d",
                  "7A1B2C3D", Physical, "hardware bus"});
  // There is no serial file, so serial is nullopt, which facts() turns into an empty usbSerial.
  rows.push_back({"laptop camera through uvcvideo, without a serial number", "video4", 0, "uvcvideo",
                  "Integrated Camera: Integrated C", "usb-0000:00:14.0-8", kUvcCaps, kUvcVideoNode,
                  {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}, kUvcTimestamps, kLaptopUsb + "/1-8:1.0",
                  kLaptopUsb + "/1-8:1.0/video4linux/video4", kLaptopUsb, "04f2", "b6d9", std::nullopt, Physical,
                  "hardware bus"});
  // Its deviceCaps lack VIDEO_CAPTURE, so facts() leaves formats and timestamps unset, and no
  // class is expected.
  rows.push_back({"its metadata node, which captures no video", "video5", 0, "uvcvideo",
                  "Integrated Camera: Integrated C", "usb-0000:00:14.0-8", kUvcCaps, kUvcMetaNode, {}, std::nullopt,
                  kLaptopUsb + "/1-8:1.0", kLaptopUsb + "/1-8:1.0/video4linux/video5", kLaptopUsb, "04f2", "b6d9",
                  std::nullopt, std::nullopt, ""});
  rows.push_back({"its infrared camera, grey pictures only", "video6", 0, "uvcvideo",
                  "Integrated Camera: Integrated I", "usb-0000:00:14.0-8", kUvcCaps, kUvcVideoNode,
                  {V4L2_PIX_FMT_GREY}, kUvcTimestamps, kLaptopUsb + "/1-8:1.2",
                  kLaptopUsb + "/1-8:1.2/video4linux/video6", kLaptopUsb, "04f2", "b6d9", std::nullopt, InfraredOnly,
                  "grey pictures only"});
  // bufferFlags 0u means a buffer came back with no flags, so timestampKnown is true with flags 0.
  // The next row's nullopt leaves timestampKnown false instead.
  rows.push_back({"loopback device with its module's default label", "video10", 0, "v4l2 loopback",
                  "Dummy video device (0x0000)", "platform:v4l2loopback-000", kLoopbackNode | V4L2_CAP_DEVICE_CAPS,
                  kLoopbackNode, {V4L2_PIX_FMT_YUYV}, 0u, std::nullopt,
                  "/sys/devices/virtual/video4linux/video10", "", "", "", std::nullopt, Virtual, "loopback driver"});
  rows.push_back({"loopback device renamed \"Integrated Camera\", exclusive caps", "video11", 0, "v4l2 loopback",
                  "Integrated Camera", "platform:v4l2loopback-001", kExclusiveLoopbackNode | V4L2_CAP_DEVICE_CAPS,
                  kExclusiveLoopbackNode, {V4L2_PIX_FMT_YUYV}, std::nullopt, std::nullopt,
                  "/sys/devices/virtual/video4linux/video11", "", "", "", std::nullopt, Virtual, "loopback driver"});
  rows.push_back({"software test driver vivid", "video20", 0, "vivid", "vivid", "platform:vivid-000",
                  kPlainCaptureNode | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VBI_CAPTURE | V4L2_CAP_AUDIO |
                      V4L2_CAP_READWRITE | V4L2_CAP_DEVICE_CAPS,
                  kPlainCaptureNode | V4L2_CAP_AUDIO | V4L2_CAP_READWRITE,
                  {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_RGB24}, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC,
                  "/sys/devices/platform/vivid.0", "/sys/devices/platform/vivid.0/video4linux/video20", "", "", "",
                  std::nullopt, Virtual, "software test driver"});
  // Each sign alone, on a driver the classification has never heard of.
  rows.push_back({"unknown driver into which frames can be written", "video30", 0, "camdrv", "Camera",
                  "platform:camdrv-0", kPlainCaptureNode | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_DEVICE_CAPS,
                  kPlainCaptureNode | V4L2_CAP_VIDEO_OUTPUT, {V4L2_PIX_FMT_YUYV}, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC,
                  "/sys/devices/platform/camdrv.0", "/sys/devices/platform/camdrv.0/video4linux/video30", "", "", "",
                  std::nullopt, Virtual, "written into it"});
  // With no device link, facts() falls back to the virtual sysfsNode path.
  rows.push_back({"unknown driver on no hardware bus", "video31", 0, "camdrv", "Camera", "platform:camdrv-1",
                  kPlainCaptureNode | V4L2_CAP_DEVICE_CAPS, kPlainCaptureNode, {V4L2_PIX_FMT_YUYV},
                  V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, std::nullopt, "/sys/devices/virtual/video4linux/video31", "",
                  "", "", std::nullopt, Virtual, "no hardware bus"});
  // TIMESTAMP_COPY means the capture buffer's time is taken from the matching output buffer.
  rows.push_back({"unknown driver whose frames' times are copied from a writer", "video32", 0, "camdrv", "Camera",
                  "platform:camdrv-2", kPlainCaptureNode | V4L2_CAP_DEVICE_CAPS, kPlainCaptureNode,
                  {V4L2_PIX_FMT_YUYV}, V4L2_BUF_FLAG_TIMESTAMP_COPY, "/sys/devices/platform/camdrv.2",
                  "/sys/devices/platform/camdrv.2/video4linux/video32", "", "", "", std::nullopt, Virtual,
                  "copied from a writer"});
  // Opening fails with -EACCES, and every other field stays empty, zero or nullopt.
  rows.push_back({"a node that refuses this user", "video40", -EACCES, "", "", "", 0, 0, {}, std::nullopt,
                  std::nullopt, "", "", "", "", std::nullopt, std::nullopt, ""});
  return rows;
}

}  // namespace

KyCameraKernelFacts CameraDriverAnswer::facts() const {
  KyCameraKernelFacts facts;
  facts.devicePath = devicePath();
  facts.driver = driver;
  facts.card = card;
  facts.busInfo = busInfo;
  facts.capabilities = capabilities;
  facts.deviceCaps = deviceCaps;
  // A node without a device link, such as the loopback and vivid-less virtual rows, reports its
  // own sysfs node path.
  facts.sysfsPath = deviceLink.value_or(sysfsNode);
  // USB identity is copied only for rows with a USB folder, and a missing serial becomes an empty
  // string.
  if (!usbFolder.empty()) {
    facts.usbVendor = idVendor;
    facts.usbProduct = idProduct;
    facts.usbSerial = serial.value_or("");
  }
  // When V4L2_CAP_DEVICE_CAPS is set, the per-node deviceCaps decide; otherwise the device-wide
  // capabilities do. For the metadata row, kUvcCaps has VIDEO_CAPTURE but kUvcMetaNode does not,
  // so captures is false.
  const bool captures = ((capabilities & V4L2_CAP_DEVICE_CAPS) ? deviceCaps : capabilities) & V4L2_CAP_VIDEO_CAPTURE;
  if (captures) {
    facts.pixelFormats = formats;
    // A bufferFlags of nullopt means no buffer was obtained, so timestampKnown is false and the
    // flags are 0.
    facts.timestampKnown = bufferFlags.has_value();
    facts.timestampFlags = bufferFlags.value_or(0);
  }
  return facts;
}

const std::vector<CameraDriverAnswer>& cameraDriverAnswers() {
  // The table is built on the first call and kept for the program's lifetime. The language runs
  // that initialisation once even across threads, so returned references stay valid.
  static const std::vector<CameraDriverAnswer> rows = makeAnswers();
  return rows;
}

const CameraDriverAnswer& cameraDriverAnswer(std::string_view what) {
  for (const CameraDriverAnswer& row : cameraDriverAnswers()) {
    // Rows are searched in table order and the first match wins, so an empty what returns the
    // first row. No match throws invalid_argument naming the prefix.
    if (std::string_view(row.what).starts_with(what)) return row;
  }
  throw std::invalid_argument("no camera driver answer " + std::string(what));
}
