// A running capture: reads frames from a source and hands them to the owner on two serial queues.
//
//   "videoDataQueue": every frame, 32-bit BGRA. A frame that arrives while the previous one is still
//                     being handled is discarded, never queued, so the handler always sees a recent
//                     frame. After the last frame of a source that ends (or fails) the end handler
//                     runs on this queue too.
//   "metaDataQueue":  the face rectangles of a frame, found by the face-rectangle detector given by
//                     the owner. The detector runs on this queue at its own pace: frames that arrive
//                     while it is busy, or sooner than the face-rectangle interval after the last
//                     frame it looked at, are not looked at. The interval is kFaceRectInterval (about
//                     20 face lists a second at most, as a phone camera's face metadata comes,
//                     whatever the frame rate) until the owner sets another, e.g. a longer one while
//                     it follows a face by itself between looks.
//
// When the owner asks for it, a frame the detector looks at waits on "videoDataQueue" until its
// faces reached the faces handler, so that it is judged with its own faces rather than those of a
// frame before (at most kFaceRectWaitLimit: a stuck detector costs a frame its faces, no more).
//
// Handlers are set before startRunning. After stopRunning returns no handler runs any more (unless
// stopRunning is called from one of the queues itself, when the running handler finishes first).
#pragma once

#include "platform/camera/KyFrameSource.h"
#include "platform/camera/KySerialQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Why frames stopped coming without the owner asking.
struct KyCaptureEnd {
  enum class Reason { SourceEnded, SourceFailed };
  Reason reason = Reason::SourceEnded;
  std::string message;  // e.g. "video file clip.mp4 ended after 90 frames"
};

struct KyCaptureStats {
  uint64_t framesRead = 0;
  uint64_t framesDelivered = 0;
  uint64_t framesDropped = 0;  // read while the frame handler was still busy
  uint64_t faceDetections = 0;
};

class KyCaptureSession {
 public:
  static constexpr std::chrono::milliseconds kFaceRectInterval{45};
  static constexpr std::chrono::milliseconds kFaceRectWaitLimit{100};

  using SampleBufferHandler = std::function<void(const KySampleBuffer&)>;
  using FaceRectDetector = std::function<std::vector<KyFaceRect>(const KySampleBuffer&)>;
  using FaceRectsHandler = std::function<void(const std::vector<KyFaceRect>&)>;
  using EndHandler = std::function<void(const KyCaptureEnd&)>;

  explicit KyCaptureSession(std::shared_ptr<KyFrameSource> source);
  ~KyCaptureSession();
  KyCaptureSession(const KyCaptureSession&) = delete;
  KyCaptureSession& operator=(const KyCaptureSession&) = delete;

  void setSampleBufferDelegate(SampleBufferHandler handler);
  void setMetadataObjectsDelegate(FaceRectDetector detector, FaceRectsHandler handler);
  void setEndHandler(EndHandler handler);

  // Opens the source and starts reading; false (with a reason in error) when the source cannot open.
  bool startRunning(std::string* error = nullptr);
  void stopRunning();
  bool isRunning() const { return running_; }

  // The face-rectangle pace and whether looked-at frames wait for their faces; both may be set
  // from any thread, also while running, and hold from the next frame read. An interval of zero
  // looks at the next frame the detector is idle for.
  void setFaceRectInterval(std::chrono::milliseconds interval) { faceRectIntervalMs_ = interval.count(); }
  std::chrono::milliseconds faceRectInterval() const { return std::chrono::milliseconds(faceRectIntervalMs_.load()); }
  void setFramesWaitForFaceRects(bool wait) { framesWaitForFaceRects_ = wait; }
  bool framesWaitForFaceRects() const { return framesWaitForFaceRects_; }

  KyCaptureStats stats() const;
  // The queues themselves, for work that must run in order with the frames or face lists.
  KySerialQueue& videoDataQueue() { return *videoQueue_; }
  KySerialQueue& metaDataQueue() { return *metaQueue_; }

 private:
  void readLoop();
  void deliver(const KySampleBuffer& frame);
  std::shared_future<void> lookForFaces(const KySampleBuffer& frame);
  void reportEnd(KyCaptureEnd end);

  std::shared_ptr<KyFrameSource> source_;
  SampleBufferHandler frameHandler_;
  FaceRectDetector faceDetector_;
  FaceRectsHandler facesHandler_;
  EndHandler endHandler_;

  std::mutex lifecycle_;
  std::thread reader_;
  std::atomic<bool> running_{false};
  std::atomic<bool> delivering_{false};  // cleared by stopRunning so queued work delivers nothing

  std::atomic<uint64_t> framesRead_{0};
  std::atomic<uint64_t> framesDelivered_{0};
  std::atomic<uint64_t> framesDropped_{0};
  std::atomic<uint64_t> faceDetections_{0};
  std::atomic<int64_t> faceRectIntervalMs_{kFaceRectInterval.count()};
  std::atomic<bool> framesWaitForFaceRects_{false};
  std::optional<std::chrono::steady_clock::time_point> lastFaceFrame_;  // reader thread

  // Declared last: destroyed (and joined) first, while everything their tasks touch still exists.
  std::unique_ptr<KySerialQueue> metaQueue_;
  std::unique_ptr<KySerialQueue> videoQueue_;
};
