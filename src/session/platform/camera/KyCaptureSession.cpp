/*
 * Runs a capture: startRunning opens the source and starts one reader thread that loops on read(),
 * and each frame goes through deliver, which may first hand it to the detector on the metadata
 * queue and then queues the frame handler on the video queue only when that queue is idle.
 * running_ says whether the reader should be live; delivering_ gates every queued task, so
 * clearing it stops all delivery. A source that ends or fails on its own clears running_ and posts
 * the end handler behind the frames.
 */
#include "platform/camera/KyCaptureSession.h"

#include "utils/LDTLog.h"

#include <pthread.h>

KyCaptureSession::KyCaptureSession(std::shared_ptr<KyFrameSource> source)
    : source_(std::move(source)),
      metaQueue_(std::make_unique<KySerialQueue>("metaDataQueue")),
      videoQueue_(std::make_unique<KySerialQueue>("videoDataQueue")) {}

KyCaptureSession::~KyCaptureSession() { stopRunning(); }

void KyCaptureSession::setSampleBufferDelegate(SampleBufferHandler handler) { frameHandler_ = std::move(handler); }

void KyCaptureSession::setMetadataObjectsDelegate(FaceRectDetector detector, FaceRectsHandler handler) {
  faceDetector_ = std::move(detector);
  facesHandler_ = std::move(handler);
}

void KyCaptureSession::setEndHandler(EndHandler handler) { endHandler_ = std::move(handler); }

bool KyCaptureSession::startRunning(std::string* error) {
  std::lock_guard lock(lifecycle_);
  if (running_) return true;
  // Needed before reader_ is assigned below: assigning to a joinable std::thread calls
  // std::terminate.
  if (reader_.joinable()) reader_.join();  // a reader that ended on its own
  std::string reason;
  if (!source_ || !source_->open(reason)) {
    if (reason.empty()) reason = "no capture source";
    LDT_LOGE("%s", reason.c_str());
    if (error) *error = reason;
    return false;
  }
  delivering_ = true;
  running_ = true;
  reader_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "captureReader");
    readLoop();
  });
  return true;
}

void KyCaptureSession::stopRunning() {
  std::lock_guard lock(lifecycle_);
  delivering_ = false;
  running_ = false;
  if (source_) source_->interrupt();
  // interrupt wakes a read that is blocked, so the loop can return Stopped before the join.
  if (reader_.joinable()) reader_.join();
  // Let a handler that is running finish, so none runs after this returns.
  if (!videoQueue_->isCurrent() && !metaQueue_->isCurrent()) {
    videoQueue_->drain();
    metaQueue_->drain();
  }
}

KyCaptureStats KyCaptureSession::stats() const {
  return {framesRead_.load(), framesDelivered_.load(), framesDropped_.load(), faceDetections_.load()};
}

void KyCaptureSession::readLoop() {
  // Counted per run for the end message, while framesRead_ spans every run.
  uint64_t framesThisRun = 0;
  for (;;) {
    KyFrameRead read = source_->read();
    switch (read.status) {
      case KyFrameRead::Status::Frame:
        ++framesThisRun;
        deliver(read.frame);
        break;
      case KyFrameRead::Status::Stopped:
        return;
      case KyFrameRead::Status::End:
        reportEnd({KyCaptureEnd::Reason::SourceEnded,
                   source_->describe() + " ended after " + std::to_string(framesThisRun) + " frames"});
        return;
      case KyFrameRead::Status::Failed:
        reportEnd({KyCaptureEnd::Reason::SourceFailed, read.error});
        return;
    }
  }
}

void KyCaptureSession::deliver(const KySampleBuffer& frame) {
  ++framesRead_;
  std::shared_future<void> facesDelivered = lookForFaces(frame);
  // Refused while the previous frame task is running or waiting, so such a frame is counted as
  // dropped.
  const bool queued = videoQueue_->tryAsyncIfIdle([this, frame, facesDelivered] {
    if (!delivering_) return;
    // An empty future (no look, or no wait asked) skips the wait; the outcome of wait_for is
    // ignored.
    if (facesDelivered.valid()) facesDelivered.wait_for(kFaceRectWaitLimit);
    ++framesDelivered_;
    if (frameHandler_) frameHandler_(frame);
  });
  if (!queued) ++framesDropped_;
}

// Hands the frame to the detector when its pace allows; answers, when the frame is to wait for
// its faces, what becomes ready once they were handed over (also when the task never runs: a
// promise dropped unfulfilled makes it ready too).
std::shared_future<void> KyCaptureSession::lookForFaces(const KySampleBuffer& frame) {
  const auto now = std::chrono::steady_clock::now();
  // The first frame always passes. E.g. at 45 ms with frames 33 ms apart: looks at 0 ms, skips 33,
  // looks at 66, skips 99, looks at 132.
  if (!faceDetector_ || (lastFaceFrame_ && now - *lastFaceFrame_ < faceRectInterval())) return {};
  auto handedOver = std::make_shared<std::promise<void>>();
  std::shared_future<void> ready = handedOver->get_future().share();
  const bool taken = metaQueue_->tryAsyncIfIdle([this, frame, handedOver] {
    // Checked again after detection, as stopRunning may clear it while the detector runs.
    if (delivering_) {
      std::vector<KyFaceRect> faces = faceDetector_(frame);
      ++faceDetections_;
      if (delivering_ && facesHandler_) facesHandler_(faces);
    }
    // Fulfilled whether or not detection ran, so a waiting frame task is released at once.
    handedOver->set_value();
  });
  if (!taken) return {};
  // Set only for frames actually taken, so a busy detector does not push the next look further
  // out.
  lastFaceFrame_ = now;
  return framesWaitForFaceRects_ ? ready : std::shared_future<void>{};
}

void KyCaptureSession::reportEnd(KyCaptureEnd end) {
  // Cleared on the reader thread; the thread stays joinable until the next startRunning or
  // stopRunning joins it.
  running_ = false;
  if (end.reason == KyCaptureEnd::Reason::SourceFailed) LDT_LOGE("%s", end.message.c_str());
  // async rather than tryAsyncIfIdle, so the report is never dropped and runs after the frames
  // queued before it.
  videoQueue_->async([this, end = std::move(end)] {
    if (delivering_ && endHandler_) endHandler_(end);
  });
}
