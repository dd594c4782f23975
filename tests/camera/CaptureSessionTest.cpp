// The capture session's two queues: frames in order on "videoDataQueue", late frames dropped,
// face rectangles on "metaDataQueue", the end of a source reported after its last frame.
#include "CameraTestSupport.h"
#include "platform/camera/KyCaptureSession.h"
#include "platform/camera/KyLibavFrameSource.h"
#include "platform/camera/KyScriptedFrameSource.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// What the handlers saw, guarded for the test thread.
struct Recorder {
  // One mutex covers every field, because the handlers run on the session's queue threads while
  // the test reads the results.
  std::mutex mutex;
  std::vector<int64_t> frameTimestamps;
  std::vector<std::string> frameThreads;
  std::vector<std::vector<KyFaceRect>> faceLists;
  std::vector<std::string> faceThreads;
  std::vector<KyCaptureEnd> ends;
  std::string endThread;
  Event ended;
  Event facesSeen;

  // Installs only the frame and end handlers; tests that want faces attach their own face handler.
  void attach(KyCaptureSession& session) {
    session.setSampleBufferDelegate([this](const KySampleBuffer& frame) {
      std::lock_guard lock(mutex);
      frameTimestamps.push_back(frame.timestampMs);
      frameThreads.push_back(currentThreadName());
    });
    session.setEndHandler([this](const KyCaptureEnd& end) {
      {
        std::lock_guard lock(mutex);
        ends.push_back(end);
        endThread = currentThreadName();
      }
      ended.set();
    });
  }
};

// Waits (with a safety limit) until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
  // Polls once a millisecond for 20000 tries, about 20 s, then checks once more so a condition met
  // at the limit still counts.
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

void waitUntilRead(const KyCaptureSession& session, uint64_t frames) {
  // Waits for at least the count, then asserts it exactly, so a surplus read fails too.
  ASSERT_TRUE(eventually([&] { return session.stats().framesRead >= frames; }));
  ASSERT_EQ(session.stats().framesRead, frames);
}

TEST(CaptureSessionTest, ScriptedFramesArriveInOrderOnTheFrameQueueThenTheEnd) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  recorder.attach(session);
  ASSERT_TRUE(session.startRunning());
  for (int64_t t = 1; t <= 5; ++t) {
    script->push(solidFrame(4, 4, 0, 0, 0, t));
    // Offer the next frame only once this one is handled, so none is late.
    ASSERT_TRUE(eventually([&] { return session.stats().framesDelivered == static_cast<uint64_t>(t); }));
    // drain() lets the frame queue finish its task before the next frame is pushed.
    session.videoDataQueue().drain();
  }
  script->finish();
  // finish() ends the script; the end must arrive on the frame queue after all five frames, with a
  // message counting them.
  ASSERT_TRUE(recorder.ended.wait());

  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.frameTimestamps, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  for (const std::string& name : recorder.frameThreads) EXPECT_EQ(name, "videoDataQueue");
  ASSERT_EQ(recorder.ends.size(), 1u);
  EXPECT_EQ(recorder.ends[0].reason, KyCaptureEnd::Reason::SourceEnded);
  EXPECT_EQ(recorder.ends[0].message, "scripted source ended after 5 frames");
  EXPECT_EQ(recorder.endThread, "videoDataQueue");
  EXPECT_FALSE(session.isRunning());
}

TEST(CaptureSessionTest, FramesArrivingWhileTheHandlerIsBusyAreDroppedNotQueued) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  Event handlerEntered;
  Event release;
  std::vector<int64_t> seen;
  // This handler blocks on release, so the frame queue stays busy while frames 2 to 4 are read.
  session.setSampleBufferDelegate([&](const KySampleBuffer& frame) {
    seen.push_back(frame.timestampMs);
    handlerEntered.set();
    release.wait();
  });
  ASSERT_TRUE(session.startRunning());
  script->push(solidFrame(4, 4, 0, 0, 0, 1));
  ASSERT_TRUE(handlerEntered.wait());
  for (int64_t t = 2; t <= 4; ++t) script->push(solidFrame(4, 4, 0, 0, 0, t));
  // All four frames are read before release. Frames 2, 3 and 4 find the handler busy and are
  // dropped rather than queued.
  waitUntilRead(session, 4);
  release.set();
  session.stopRunning();

  EXPECT_EQ(seen, (std::vector<int64_t>{1}));
  const KyCaptureStats stats = session.stats();
  EXPECT_EQ(stats.framesDelivered, 1u);
  EXPECT_EQ(stats.framesDropped, 3u);
}

TEST(CaptureSessionTest, FaceRectanglesComeFromTheDetectorOnTheMetadataQueue) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  std::atomic<int> detectorRuns{0};
  std::string detectorThread;
  // The detector returns one rectangle the frame's size, so 8 by 6 below shows it saw this very
  // frame.
  session.setMetadataObjectsDelegate(
      [&](const KySampleBuffer& frame) {
        detectorThread = currentThreadName();
        ++detectorRuns;
        return std::vector<KyFaceRect>{{1, 2, double(frame.width), double(frame.height)}};
      },
      [&](const std::vector<KyFaceRect>& faces) {
        {
          std::lock_guard lock(recorder.mutex);
          recorder.faceLists.push_back(faces);
          recorder.faceThreads.push_back(currentThreadName());
        }
        recorder.facesSeen.set();
      });
  ASSERT_TRUE(session.startRunning());
  script->push(solidFrame(8, 6, 0, 0, 0, 1));
  ASSERT_TRUE(recorder.facesSeen.wait());
  session.stopRunning();

  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.faceLists.size(), 1u);
  ASSERT_EQ(recorder.faceLists[0].size(), 1u);
  EXPECT_EQ(recorder.faceLists[0][0].width, 8);
  EXPECT_EQ(recorder.faceLists[0][0].height, 6);
  EXPECT_EQ(recorder.faceThreads[0], "metaDataQueue");
  EXPECT_EQ(detectorThread, "metaDataQueue");
  // The detector and the face handler both run on metaDataQueue, and one look is counted.
  EXPECT_EQ(session.stats().faceDetections, 1u);
}

TEST(CaptureSessionTest, FaceRectanglesKeepTheirOwnPaceWhateverTheFrameRate) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  recorder.attach(session);
  std::atomic<int> detectorRuns{0};
  session.setMetadataObjectsDelegate(
      [&](const KySampleBuffer&) {
        ++detectorRuns;
        return std::vector<KyFaceRect>{};
      },
      [](const std::vector<KyFaceRect>&) {});
  ASSERT_TRUE(session.startRunning());
  // A burst of frames far faster than the face-rectangle pace: one look.
  for (int i = 0; i < 5; ++i) script->push(solidFrame(8, 6, 0, 0, 0, i));
  while (script->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Waiting past kFaceRectInterval with no new frame shows the skipped burst frames are not looked
  // at later.
  std::this_thread::sleep_for(KyCaptureSession::kFaceRectInterval + std::chrono::milliseconds(20));
  EXPECT_EQ(detectorRuns.load(), 1);
  // A frame after the interval is looked at again.
  script->push(solidFrame(8, 6, 0, 0, 0, 5));
  for (int waited = 0; detectorRuns < 2 && waited < 5000; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session.stopRunning();
  EXPECT_EQ(detectorRuns.load(), 2);
  // Six frames were read in all, and only two looks were made.
  EXPECT_EQ(session.stats().framesRead, 6u);
}

TEST(CaptureSessionTest, TheOwnerSetsTheFaceRectanglePaceAndLooksAtTheNextFrameWithZero) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  std::atomic<int> detectorRuns{0};
  session.setMetadataObjectsDelegate(
      [&](const KySampleBuffer&) {
        ++detectorRuns;
        return std::vector<KyFaceRect>{};
      },
      [](const std::vector<KyFaceRect>&) {});
  // An hour-long interval outlasts the test, so only the first frame is looked at until the
  // interval is set to 0.
  session.setFaceRectInterval(std::chrono::hours(1));
  ASSERT_TRUE(session.startRunning());
  script->push(solidFrame(8, 6, 0, 0, 0, 0));
  ASSERT_TRUE(eventually([&] { return detectorRuns == 1; }));
  // Well past the camera's own pace, still inside the owner's.
  std::this_thread::sleep_for(KyCaptureSession::kFaceRectInterval + std::chrono::milliseconds(20));
  script->push(solidFrame(8, 6, 0, 0, 0, 1));
  waitUntilRead(session, 2);
  EXPECT_EQ(detectorRuns.load(), 1);
  // Zero lets the next frame be looked at regardless of when the last look was.
  session.setFaceRectInterval(std::chrono::milliseconds(0));
  script->push(solidFrame(8, 6, 0, 0, 0, 2));
  EXPECT_TRUE(eventually([&] { return detectorRuns == 2; }));
  session.stopRunning();
}

TEST(CaptureSessionTest, ALookedAtFrameWaitsForItsOwnFacesWhenTheOwnerAsks) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  Event release;
  std::vector<size_t> listsBeforeFrame;  // face lists handed over when each frame arrived
  session.setSampleBufferDelegate([&](const KySampleBuffer& frame) {
    std::lock_guard lock(recorder.mutex);
    recorder.frameTimestamps.push_back(frame.timestampMs);
    listsBeforeFrame.push_back(recorder.faceLists.size());
  });
  session.setMetadataObjectsDelegate(
      [&](const KySampleBuffer& frame) {
        // The detector holds until release, so the frame handler could run earlier only if the
        // frame did not wait for its faces.
        release.wait();
        return std::vector<KyFaceRect>{{0, 0, double(frame.timestampMs), 1}};
      },
      [&](const std::vector<KyFaceRect>& faces) {
        std::lock_guard lock(recorder.mutex);
        recorder.faceLists.push_back(faces);
      });
  session.setFramesWaitForFaceRects(true);
  ASSERT_TRUE(session.startRunning());
  script->push(solidFrame(8, 6, 0, 0, 0, 7));
  waitUntilRead(session, 1);
  // Time enough for the frame handler to run, were the frame not waiting for its faces.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release.set();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(recorder.mutex);
    return !recorder.frameTimestamps.empty();
  }));
  session.stopRunning();
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(listsBeforeFrame.size(), 1u);
  // One list handed over before the frame arrived shows the frame waited. The width 7 is the
  // frame's timestamp, tying the list to this frame.
  EXPECT_EQ(listsBeforeFrame[0], 1u);
  EXPECT_EQ(recorder.faceLists[0][0].width, 7) << "the faces of that very frame";
}

TEST(CaptureSessionTest, AFailingSourceIsReportedAsAFailureWithItsReason) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  recorder.attach(session);
  // The failure reason must reach the log as well as the end handler.
  LogCapture log;
  ASSERT_TRUE(session.startRunning());
  script->fail("camera unplugged");
  ASSERT_TRUE(recorder.ended.wait());
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.ends.size(), 1u);
  EXPECT_EQ(recorder.ends[0].reason, KyCaptureEnd::Reason::SourceFailed);
  EXPECT_EQ(recorder.ends[0].message, "camera unplugged");
  EXPECT_TRUE(log.contains("camera unplugged"));
}

TEST(CaptureSessionTest, NoHandlerRunsAfterStopAndTheSessionCanStartAgain) {
  auto script = std::make_shared<KyScriptedFrameSource>();
  KyCaptureSession session(script);
  Recorder recorder;
  recorder.attach(session);
  ASSERT_TRUE(session.startRunning());
  script->push(solidFrame(4, 4, 0, 0, 0, 1));
  waitUntilRead(session, 1);
  session.stopRunning();
  EXPECT_FALSE(session.isRunning());
  size_t framesAtStop;
  {
    std::lock_guard lock(recorder.mutex);
    framesAtStop = recorder.frameTimestamps.size();
  }
  script->push(solidFrame(4, 4, 0, 0, 0, 2));  // not read while stopped
  // One pending frame shows the stopped session took nothing from the script.
  EXPECT_EQ(script->pending(), 1u);

  ASSERT_TRUE(session.startRunning());
  // After the restart the held frame is read as the second frame.
  waitUntilRead(session, 2);
  session.stopRunning();
  std::lock_guard lock(recorder.mutex);
  // The first frame may or may not have reached the handler before the stop.
  EXPECT_LE(framesAtStop, 1u);
  EXPECT_TRUE(recorder.ends.empty());  // stopping by the owner is not an end of the source
}

TEST(CaptureSessionTest, ASourceThatCannotOpenIsRefusedWithItsReason) {
  ScratchDirectory dir;
  // Opening a missing file must fail in startRunning, with the file named in both the error and
  // the log.
  KyCaptureSession session(KyLibavFrameSource::videoFile(dir.file("absent.mp4")));
  LogCapture log;
  std::string error;
  EXPECT_FALSE(session.startRunning(&error));
  EXPECT_NE(error.find("absent.mp4"), std::string::npos) << error;
  EXPECT_FALSE(session.isRunning());
  EXPECT_TRUE(log.contains("absent.mp4"));
}

TEST(CaptureSessionTest, AVideoFileWithASlowConsumerDropsLateFramesAndReportsItsEnd) {
  ScratchDirectory dir;
  // Fifteen frames of a 640x480 test pattern, read with a 150 ms handler.
  const std::string clip = makeClip(dir, "clip.mp4", "testsrc=size=640x480", 15);
  KyCaptureSession session(KyLibavFrameSource::videoFile(clip));  // paced at 30 frames a second
  Recorder recorder;
  recorder.attach(session);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  session.setSampleBufferDelegate([&](const KySampleBuffer& frame) {
    sizes.emplace_back(frame.width, frame.height);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a consumer slower than the source
  });
  ASSERT_TRUE(session.startRunning());
  ASSERT_TRUE(recorder.ended.wait());
  session.stopRunning();

  const KyCaptureStats stats = session.stats();
  EXPECT_EQ(stats.framesRead, 15u);
  // Every frame read is either delivered or dropped, and the clip's end still arrives with its
  // frame count.
  EXPECT_EQ(stats.framesDelivered + stats.framesDropped, 15u);
  EXPECT_GT(stats.framesDropped, 0u);
  EXPECT_EQ(sizes.size(), stats.framesDelivered);
  for (const auto& size : sizes) EXPECT_EQ(size, std::make_pair(480, 640));
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.ends.size(), 1u);
  EXPECT_EQ(recorder.ends[0].message, "video file " + clip + " ended after 15 frames");
}

TEST(SerialQueueTest, RunsTasksInOrderOnItsNamedThreadAndRefusesWorkWhenBusy) {
  KySerialQueue queue("videoDataQueue");
  std::vector<int> order;
  std::string thread;
  Event release;
  // The first task blocks, so five tasks wait in order behind it and tryAsyncIfIdle refuses 99.
  // Once drained, the idle queue accepts and runs on its named thread.
  ASSERT_TRUE(queue.async([&] { release.wait(); }));
  for (int i = 0; i < 5; ++i) queue.async([&order, i] { order.push_back(i); });
  EXPECT_FALSE(queue.tryAsyncIfIdle([&] { order.push_back(99); }));
  release.set();
  queue.drain();
  EXPECT_TRUE(queue.tryAsyncIfIdle([&] { thread = currentThreadName(); }));
  queue.drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(thread, "videoDataQueue");
}

}  // namespace
