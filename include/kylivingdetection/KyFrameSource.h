// Frames for a detection session: what a source delivers and the interface a host implements
// to feed a session from frames of its own (the library brings sources for V4L2 cameras and
// video files, see KyLivingCapture.h).
//
// Threads. A session opens its source and reads it on a capture thread of its own: `open` and
// `read` are called on that thread only, one call at a time; `interrupt` may be called from
// any thread while a read blocks.
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of it.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyFrameSource.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyFaceRect.h>
#include <kylivingdetection/KyFrameOrigin.h>
#include <kylivingdetection/KyLivingExport.h>
#include <kylivingdetection/KySampleBuffer.h>

#include <cstdint>
#include <string>
#include <utility>

// Shape of the frames a source delivers.
struct KyCaptureOptions {
  int32_t width = 480;   // portrait: the source's picture is cropped to width:height and scaled
  int32_t height = 640;
  bool mirrored = true;  // left and right swapped, like a mirror image
  bool paced = true;     // video files: deliver at the file's own frame rate (off: as fast as decoded)
};

// What a source's read answers.
struct KyFrameRead {
  enum class Status { Frame, End, Stopped, Failed };
  Status status = Status::Failed;
  KySampleBuffer frame;  // set with Status::Frame
  std::string error;     // set with Status::Failed

  static KyFrameRead ofFrame(KySampleBuffer frame) { return {Status::Frame, std::move(frame), {}}; }
  static KyFrameRead ofStatus(Status status, std::string error = {}) { return {status, {}, std::move(error)}; }
};

// A source of 32-bit BGRA frames, 480 x 640 portrait and mirrored like a front camera's.
class KYLD_API KyFrameSource {
 public:
  virtual ~KyFrameSource();

  // Prepares the source; on failure answers false and sets error to a readable reason.
  virtual bool open(std::string& error) = 0;
  // Blocks until the next frame is due, the source ends, fails or is interrupted.
  virtual KyFrameRead read() = 0;
  // Makes a blocked or later read answer Stopped; may be called from any thread.
  virtual void interrupt() = 0;
  // Short description for messages, e.g. "video file clip.mp4".
  virtual std::string describe() const = 0;
  // Where the frames come from, as a passed session's evidence states it (KyFrameOrigin.h). The
  // library's own sources answer for themselves: a camera with what the kernel says about it, a
  // video file. A host's source is "the host's own source" unless it answers otherwise; a
  // source that wraps another should answer the wrapped one's. Any thread; must not block.
  virtual KyFrameOrigin origin() const;
};
