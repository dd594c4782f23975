/*
 * Drives the living-detection session end to end through SessionFixture. Each test opens a session
 * with an action code and a mode (1 in the pushed tests, 2 elsewhere), then feeds scripted or
 * counted frames and moves the fixture's clock. It then reads back the controller's prompt, ring
 * value, current action, the camera's pacing and the single result the callback delivers. The
 * action code is read digit by digit as an ordered list of actions. SetUp asserts that
 * verifyInit(25) succeeds before any test body runs.
 */
#include <kylivingdetection/KyLivingDetectionManager.h>

#include <string>

#include "VerifyMsg_generated.h"
#include "platform/camera/KyCaptureSession.h"
#include "harness/session/SessionFixture.h"

using face::frontal;

namespace {

class SessionPipeline : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // A passed session seals its message with the key agreed at initialisation.
    ASSERT_EQ(KyLivingDetectionManager::verifyInit(25).code(), KLD_SUCCESS);
  }

  // Reads results under resultsMutex and flags any count other than one. On an empty list it
  // returns a default result rather than calling front() on nothing.
  KyLivingDetectResult onlyResult() {
    std::lock_guard<std::mutex> lock(resultsMutex);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? KyLivingDetectResult() : results.front();
  }
};

TEST_F(SessionPipeline, ActionListsStartAtTheFirstActionAndCountTheRest) {
  struct Case {
    int32_t livingType;
    int32_t firstAction;
    int32_t count;
  };
  // Each digit of livingType is one action, in order: 6235 starts at action 6 and holds four
  // actions, and 25 starts at 2 and holds two. stopRunning ends each case's session before the
  // next one opens.
  for (const Case& c : {Case{6235, 6, 4}, Case{25, 2, 2}, Case{5, 5, 1}, Case{4321, 4, 4}}) {
    open(c.livingType, 2);
    EXPECT_EQ(controller->currentLivingType(), c.firstAction) << c.livingType;
    EXPECT_EQ(controller->livingCount(), c.count) << c.livingType;
    controller->stopRunning();
  }
}

TEST_F(SessionPipeline, ActionListWithAGapEndsWithUnsupported) {
  // 1203 has a 0 among its digits and 0 is that digit alone. Both end with a single KLD_UNSUPPORT
  // result. Clearing results lets each case count only its own answer.
  for (int32_t livingType : {1203, 0}) {
    results.clear();
    open(livingType, 2);
    ASSERT_TRUE(waitForResult()) << livingType;
    EXPECT_EQ(onlyResult().code(), KLD_UNSUPPORT) << livingType;
  }
}

TEST_F(SessionPipeline, NoFaceAndSeveralFacesPromptAndSetTheRing) {
  // With no face the ring goes to 5 and with two faces to 10. Neither frame reaches the landmark
  // detector, so landmarkCalls stays 0.
  open(25, 2);
  frame(0);
  EXPECT_EQ(controller->currentPrompt(), "未检测到人脸");
  EXPECT_EQ(controller->currentProcess(), 5);
  frame(2);
  EXPECT_EQ(controller->currentPrompt(), "请其他人退出检测区域");
  EXPECT_EQ(controller->currentProcess(), 10);
  EXPECT_EQ(landmarkCalls, 0);
}

TEST_F(SessionPipeline, BetweenDetectionsTheFaceRectangleFollowsTheLandmarksOfTheFrameBefore) {
  open(25, 2);
  std::vector<KyFaceRect> asked;
  LandmarkList next = frontal();
  // The stub records the rectangle it is handed and returns the current landmarks. It then shifts
  // the next set by 12 and -8, so each later rectangle shows whether the tracker followed the
  // previous fit.
  controller->setLandmarkDetector([&](const KySampleBuffer&, const std::vector<KyFaceRect>& rects) {
    asked.push_back(rects.front());
    LandmarkListRef fitted = face::share(next);
    next = face::moved(next, 12, -8);  // the face moves up and to the right, past its jitter
    return std::vector<LandmarkListRef>{fitted};
  });
  KyCaptureSession& camera = *controller->session();
  EXPECT_TRUE(camera.framesWaitForFaceRects()) << "the first face is judged on its own frame";
  frame();
  // Once a face is found, the camera switches to kTrackedInterval pacing and stops holding frames
  // back for face rectangles.
  EXPECT_EQ(camera.faceRectInterval(), KyFaceTracker::kTrackedInterval);
  EXPECT_FALSE(camera.framesWaitForFaceRects());
  frameBetweenDetections();
  frameBetweenDetections();
  ASSERT_EQ(asked.size(), 3u);
  // Worked trace: asked[0] is the detector's own box and asked[1] follows the first, unshifted
  // fit, so both equal faceRect. asked[2] follows the second fit, shifted once, and sits at
  // faceRect.x + 12, faceRect.y - 8. The width stays because a shift keeps the size.
  for (size_t i = 0; i < asked.size(); ++i) {
    // The first fit places the landmarks in the detector's rectangle; later ones move it.
    const double moves = i == 0 ? 0 : static_cast<double>(i - 1);
    EXPECT_DOUBLE_EQ(asked[i].x, faceRect.x + 12 * moves) << i;
    EXPECT_DOUBLE_EQ(asked[i].y, faceRect.y - 8 * moves) << i;
    EXPECT_DOUBLE_EQ(asked[i].width, faceRect.width) << i;
  }
  EXPECT_NE(controller->currentPrompt(), "未检测到人脸");
  // A detection that finds nobody ends the tracking: prompt, ring, and the camera's own pace.
  frame(0);
  EXPECT_EQ(controller->currentPrompt(), "未检测到人脸");
  EXPECT_EQ(controller->currentProcess(), 5);
  // After the empty detection, the frame between detections asks the landmark stub nothing, so
  // asked stays at three. Pacing returns to kSearchInterval.
  frameBetweenDetections();
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(camera.faceRectInterval(), KyFaceTracker::kSearchInterval);
  EXPECT_TRUE(camera.framesWaitForFaceRects());
}

TEST_F(SessionPipeline, TimeoutIsJudgedAtTheBoundaryAndFiresOnTheNextFrame) {
  open(25, 2);
  const int64_t start = clock;
  // At exactly 60000 ms the session still runs and its frame is fitted. One ms later it finishes,
  // and neither later frame reaches the landmark detector, so the count stays 1. drainUI runs
  // before the UI-thread flag is read.
  clock = start + 60000;
  script(frontal(), 3);
  frame();
  EXPECT_FALSE(controller->isFinished());
  EXPECT_EQ(landmarkCalls, 1);
  clock = start + 60001;
  frame();
  frame();
  EXPECT_TRUE(controller->isFinished());
  EXPECT_EQ(landmarkCalls, 1);
  ASSERT_TRUE(waitForResult());
  drainUI();
  const KyLivingDetectResult result = onlyResult();
  EXPECT_EQ(result.code(), KLD_TIMEOUT);
  EXPECT_EQ(result.msg(), "执行超时:60 s");
  EXPECT_EQ(result.data(), "");
  EXPECT_TRUE(resultsOnUIThread.front());
}

TEST_F(SessionPipeline, PassedSessionDeliversTheSealedMessage) {
  struct Case {
    bool saveImgEveryType;
    size_t images;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
    SCOPED_TRACE(c.saveImgEveryType ? "an image per action" : "best image only");
    results.clear();
    resultsOnUIThread.clear();
    // The config singleton is set before open. With false the sealed message carries 1 image, and
    // with true it carries 2, for this single-action code.
    KyLivingConfig::shareInstance()->SetIsSaveImgEveryType(c.saveImgEveryType);
    open(5, 2);
    scriptReadiness();
    scriptMouthOpen();
    // Zeroed just before runScript, so the 16 counts only the scripted frames.
    landmarkCalls = 0;
    runScript();
    ASSERT_TRUE(controller->isFinished());
    // The mouth check asks for its opening frame again (-99): one call more than frames.
    EXPECT_EQ(landmarkCalls, 16);
    ASSERT_TRUE(waitForResult());
    const KyLivingDetectResult result = onlyResult();
    EXPECT_EQ(result.code(), KLD_SUCCESS);
    EXPECT_EQ(result.msg(), "终端检测完成");
    EXPECT_EQ(result.token().value_or(""), "tokenABCDEFGHIJKLMNOP");
    EXPECT_TRUE(resultsOnUIThread.front());

    // The opened bytes must pass the FlatBuffers verifier before GetVerifyMsg reads them. The
    // first image must begin with 0xFF 0xD8, the JPEG start-of-image marker.
    const std::vector<uint8_t> bytes = openVerifyMsg(result.data());
    ASSERT_FALSE(bytes.empty());
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    ASSERT_TRUE(VerifyVerifyMsgBuffer(verifier));
    const VerifyMsg* message = GetVerifyMsg(bytes.data());
    ASSERT_NE(message->bestImgArray(), nullptr);
    EXPECT_EQ(message->bestImgArray()->size(), c.images);
    const auto* jpeg = message->bestImgArray()->Get(0)->data();
    ASSERT_GT(jpeg->size(), 2u);
    EXPECT_EQ(jpeg->Get(0), 0xFF);
    EXPECT_EQ(jpeg->Get(1), 0xD8);
    EXPECT_EQ(message->colorfulDetectHistory()->str(), "empty");
    EXPECT_EQ(message->useCloudStorage(), 1);
    controller->stopRunning();
  }
}

TEST_F(SessionPipeline, PushedSessionStepsThroughItsActionsAndCallsBackOnceAfterThePop) {
  // After the blink script the session moves on to action 5 with the ring at 20. The one result
  // arrives only after the second action, and father ends on top of the navigation stack.
  open(25, 1);
  scriptReadiness();
  scriptBlink();
  runScript();
  EXPECT_EQ(controller->currentLivingType(), 5);
  EXPECT_EQ(controller->currentProcess(), 20);
  scriptMouthOpen();
  runScript();
  ASSERT_TRUE(controller->isFinished());
  ASSERT_TRUE(waitForResult());
  drainUI();
  EXPECT_EQ(onlyResult().code(), KLD_SUCCESS);
  EXPECT_EQ(navigation->topViewController(), father);
}

TEST_F(SessionPipeline, ExitButtonDismissesThenAnswersCancel) {
  open(25, 2);
  // The exit button dismisses the presented screen, so father presents nothing afterwards, and it
  // answers KLD_CANCEL once.
  controller->onExitClick();
  ASSERT_TRUE(waitForResult());
  const KyLivingDetectResult result = onlyResult();
  EXPECT_EQ(result.code(), KLD_CANCEL);
  EXPECT_EQ(result.msg(), "用户主动退出");
  EXPECT_EQ(father->presentedViewController(), nullptr);
}

TEST_F(SessionPipeline, LeavingAPushedScreenAnswersByTheTimeSpent) {
  struct Case {
    int64_t afterMs;
    int32_t code;
    const char* msg;
  };
  // Leaving a pushed screen is judged by elapsed time: after 10000 ms it answers KLD_CANCEL and
  // after 40000 ms KLD_TIMEOUT.
  for (const Case& c : {Case{10000, KLD_CANCEL, "用户主动退出"}, Case{40000, KLD_TIMEOUT, "执行超时"}}) {
    results.clear();
    open(25, 1);
    clock += c.afterMs;
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitForResult());
    const KyLivingDetectResult result = onlyResult();
    EXPECT_EQ(result.code(), c.code);
    EXPECT_EQ(result.msg(), c.msg);
    controller->stopRunning();
  }
}

}  // namespace
