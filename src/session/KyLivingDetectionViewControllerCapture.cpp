// The detection screen's camera: the capture session on the frame and metadata queues, and
// the optional recording of the session to a movie file.
#include <kylivingdetection/KyLivingConfig.h>

#include <filesystem>
#include <system_error>

#include "KyDetectionScreen.h"
#include <kylivingdetection/KyLivingDetectionManager.h>
#include "KyLivingDetectionViewController.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"
#include "platform/camera/KyCaptureSession.h"
#include "platform/movie/KyMovieFiles.h"
#include "platform/movie/KyMovieWriter.h"
#include "utils/LDTLog.h"

namespace fs = std::filesystem;

namespace {

// Each session gets a detector of its own, which the metadata queue runs one frame at a time.
// It is made on that queue at once, while the camera opens: the process's first one unpacks the
// detector's model, which is costly, and would otherwise hold up the first frame's faces.
KyCaptureSession::FaceRectDetector faceRectDetector(KySerialQueue& metaDataQueue) {
  auto source = std::make_shared<std::unique_ptr<KyHogFaceRectSource>>();
  const auto make = [source] {
    if (!*source) *source = std::make_unique<KyHogFaceRectSource>();
  };
  metaDataQueue.async(make);
  return [source, make](const KySampleBuffer& frame) {
    make();
    return (*source)->faceRects(frame);
  };
}

}  // namespace

void KyLivingDetectionViewController::setCaptureEndHandler(std::function<void(const std::string&)> handler) {
  _captureEndHandler = std::move(handler);
}

void KyLivingDetectionViewController::setUpSession() {
  if (!_captureDevice) _captureDevice = KyCaptureDevices::atPosition(KyCaptureDevicePosition::Front);
  if (!_captureDevice) {
    LDTLogWrite(KyLivingLogLevel::Error, "setUpSession", __LINE__, "%s: add input failed.", "setUpSession");
    return;
  }
  KyCaptureDevices::configureForCapture(*_captureDevice);
  std::shared_ptr<KyFrameSource> source = _captureDevice->makeSource();
  _frameOrigin = source ? source->origin() : KyFrameOrigin::hostSource();
  auto session = std::make_unique<KyCaptureSession>(std::move(source));
  std::weak_ptr<KyLivingDetectionViewController> weak = self();
  session->setSampleBufferDelegate([weak](const KySampleBuffer& frame) {
    if (auto controller = weak.lock()) {
      if (controller->_screen) controller->_screen->showCameraFrame(frame);
      controller->captureOutput(frame);
    }
  });
  session->setMetadataObjectsDelegate(faceRectDetector(session->metaDataQueue()), [weak](const std::vector<KyFaceRect>& faces) {
    if (auto controller = weak.lock()) controller->captureOutputMetadata(faces);
  });
  // Nothing is tracked yet: the first face is judged on the frame it was found in.
  session->setFaceRectInterval(KyFaceTracker::kSearchInterval);
  session->setFramesWaitForFaceRects(true);
  session->setEndHandler([weak](const KyCaptureEnd& end) {
    auto controller = weak.lock();
    if (controller && controller->_captureEndHandler) controller->_captureEndHandler(end.message);
  });
  if (!_landmarkDetector) {
    _landmarkDetector = [](const KySampleBuffer& frame, const std::vector<KyFaceRect>& rects) {
      std::vector<LandmarkListRef> lists;
      for (LandmarkList& list : KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, rects)) {
        lists.push_back(list.empty() ? nullptr : std::make_shared<const LandmarkList>(std::move(list)));
      }
      return lists;
    };
  }
  _session = std::move(session);
}

void KyLivingDetectionViewController::startRunning() {
  if (!_session) return;
  std::string error;
  if (!_session->startRunning(&error)) {
    LDTLogWrite(KyLivingLogLevel::Error, "startRunning", __LINE__, "%s: add input failed. %s", "setUpSession",
                error.c_str());
    if (_captureEndHandler) _captureEndHandler(error);
    return;
  }
  if (recordsSession()) startRecord();
}

bool KyLivingDetectionViewController::recordsSession() {
  const KyLivingConfig* config = KyLivingConfig::shareInstance();
  return config->GetIsRecordLdtVideo() || config->GetIsUploadSessionVideo();
}

void KyLivingDetectionViewController::stopRunning() {
  _stopColorDetect = true;
  if (_session) _session->stopRunning();
}

void KyLivingDetectionViewController::startRecord() {
  const fs::path dir = KyLivingDetectionManager::GetLdtVideoRootDirectory();
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  if (KyLivingConfig::shareInstance()->GetIsDeleteVideoInNext()) KyMovieFiles::removeEarlierVideos(dir.string());
  _fileOutPutUrl = KyLivingDetectionManager::GetLdtVideoFilePath(_token);
  // A Base64 token may have a "/" among the characters that name the movie: its folder must exist.
  fs::create_directories(fs::path(_fileOutPutUrl).parent_path(), ignored);
  fs::remove(_fileOutPutUrl, ignored);
  std::lock_guard<std::mutex> lock(_writerMutex);
  _mediaWriter = std::make_unique<KyMovieWriter>(_fileOutPutUrl);
}

void KyLivingDetectionViewController::stopRecord(std::function<void()> completion) {
  std::unique_ptr<KyMovieWriter> writer;
  {
    std::lock_guard<std::mutex> lock(_writerMutex);
    writer = std::move(_mediaWriter);
  }
  if (!writer) {
    if (completion) completion();
    return;
  }
  // The writer's destructor waits for the file to be finished and the completion to run.
  writer->finishWriting(std::move(completion));
}

// Every frame goes to the recorder, also while paused or after the end.
void KyLivingDetectionViewController::recordFrame(const KySampleBuffer& frame) {
  std::lock_guard<std::mutex> lock(_writerMutex);
  if (!_mediaWriter || frame.empty()) return;
  if (!_mediaWriter->isVideoInputReady()) _mediaWriter->setUpVideoInput(KyMovieVideoSettings::forFrame(frame.width, frame.height));
  if (!recordsSession() || !_mediaWriter->appendVideoSampleBuffer(frame)) return;
  // The movie's clock starts at its first frame: the flash timeline is counted from there.
  int64_t unset = 0;
  _recordStartMs.compare_exchange_strong(unset, plausibleCaptureTime(frame.timestampMs));
}
