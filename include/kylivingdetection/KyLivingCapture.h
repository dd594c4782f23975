// Where the frames of the next detection sessions come from: this machine's cameras (the
// default: the first V4L2 capture device), a named V4L2 device, a video file, or a source of
// the host's own.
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

#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KyLivingExport.h>

#include <memory>
#include <string>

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
  // "camera" (the first V4L2 capture device), "camera:DEVICE" or "video:FILE"; answers false,
  // with a reason in error and the choice unchanged, for any other text. The reasons:
  //   "no camera found (no V4L2 capture device under /dev)"  for "camera" on a machine without one
  //   "unknown source \"TEXT\" (expected camera, camera:DEVICE or video:FILE)"  for any other text
  static bool useSourceText(const std::string& text, std::string& error);

  // A new source reading a camera or video file named by such a text, to wrap or hand to
  // useFrameSource; empty, with one of the reasons above in error, for any other text.
  static std::shared_ptr<KyFrameSource> makeSource(const std::string& text, std::string& error);

  // A readable description of the chosen source, e.g. "video file clip.mp4".
  static std::string describeSource();
};
