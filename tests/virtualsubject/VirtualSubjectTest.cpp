/*
 * Tests the virtual subject from portrait to frames. The default portrait must be placed and sized
 * so the library's own centre and screen checks accept it, and a render with no pose must
 * reproduce it. The landmark predictor must see closed eyes and an open mouth in rendered frames.
 * The performer must turn screens, colours and prompts into poses over time, with reaction delays
 * and seeded variation. The frame source must open, read, stop when interrupted, fail with a
 * reason on a missing file, and vary its noise by seed. Fixture tests share defaultSubject's
 * warper, loaded once for the whole program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SubjectFrames.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "livingdetect/LDTComm.h"
#include "platform/virtualsubject/KySubjectPerformer.h"
#include "platform/virtualsubject/KyVirtualSubjectSource.h"

namespace {

// Wraps the frame's own pixel buffer, width, height and row stride as a BGRA image, which is the
// form the predictor takes.
KyImage asImage(const KySampleBuffer& frame) {
  return KyImage{frame.pixels, KyPixelFormat::BGRA, frame.width, frame.height, frame.bytesPerRow};
}

// The predictor inside the placed face's box: eyes and mouth move, the head does not.
LandmarkList landmarksOf(const KySampleBuffer& frame, const KyFaceRect& face) {
  // Fitting inside the portrait's fixed box instead of a per-frame search keeps the measurements
  // below to the eyes and mouth alone.
  return KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(asImage(frame), face);
}

double eyeRatio(const LandmarkList& marks) {
  // Averages the aspect ratios of the eye starting at landmark 36 and the one starting at 42.
  return (LDTComm::eyeAspectRatio(marks, 36) + LDTComm::eyeAspectRatio(marks, 42)) / 2;
}

// The distance between landmarks 62 and 66 grows as the mouth opens, which
// PredictorSeesClosedEyesAndAnOpenMouth relies on.
double mouthGap(const LandmarkList& marks) { return LDTComm::distance(marks[62], marks[66]); }

class VirtualSubjectTest : public testing::Test {
 protected:
  // Failing here stops the test before any body dereferences a null warper_.
  void SetUp() override { ASSERT_TRUE(warper_); }
  const std::shared_ptr<const KyPortraitWarper>& warper_ = defaultSubject();
};

}  // namespace

TEST_F(VirtualSubjectTest, PortraitIsPlacedWithAFaceOfTheRightSizeInTheUpperMiddle) {
  const KyPortrait& portrait = warper_->portrait();
  EXPECT_EQ(portrait.image.width, 480);
  EXPECT_EQ(portrait.image.height, 640);
  // The fitted face may be up to 40 pixels wider or narrower than kFaceWidth.
  EXPECT_NEAR(portrait.face.width, KyPortrait::kFaceWidth, 40);
  ASSERT_EQ(portrait.landmarks.size(), kLandmarkCount);
  // The portrait must already pass the library's centre and screen checks, so sessions begin with
  // an accepted face.
  EXPECT_TRUE(LDTComm::centerDetect(portrait.landmarks, 480, 640));
  EXPECT_TRUE(LDTComm::isFaceScreen(portrait.landmarks));
}

TEST_F(VirtualSubjectTest, UnposedWarpReproducesThePortrait) {
  KySubjectPose pose;
  pose.lipsClosed = 0;  // as photographed
  const KySampleBuffer frame = warper_->render(pose);
  const std::vector<uint8_t>& expected = *warper_->portrait().image.pixels;
  ASSERT_EQ(frame.pixels->size(), expected.size());
  int worst = 0;
  // Bytes are widened to int before subtracting so the difference cannot wrap; up to 2 levels per
  // byte are accepted.
  for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(int((*frame.pixels)[i]) - expected[i]));
  EXPECT_LE(worst, 2);
}

TEST_F(VirtualSubjectTest, PredictorSeesClosedEyesAndAnOpenMouth) {
  const KyFaceRect& face = warper_->portrait().face;
  const LandmarkList neutral = landmarksOf(warper_->render({}), face);
  KySubjectPose closedEyes;
  closedEyes.eyesClosed = 1;
  const LandmarkList blinking = landmarksOf(warper_->render(closedEyes), face);
  KySubjectPose openMouth;
  openMouth.mouthOpen = 26;
  openMouth.lipsClosed = 0;
  const LandmarkList mouthOpen = landmarksOf(warper_->render(openMouth), face);
  ASSERT_EQ(neutral.size(), kLandmarkCount);
  ASSERT_EQ(blinking.size(), kLandmarkCount);
  ASSERT_EQ(mouthOpen.size(), kLandmarkCount);
  // Open eyes must measure above 0.25 and closed eyes below 0.18, and the open mouth must widen
  // the lip gap by more than 15 pixels.
  EXPECT_GT(eyeRatio(neutral), 0.25);
  EXPECT_LT(eyeRatio(blinking), 0.18);
  EXPECT_GT(mouthGap(mouthOpen), mouthGap(neutral) + 15);
}

TEST_F(VirtualSubjectTest, SourceRendersThePerformersPoseAndStopsWhenInterrupted) {
  auto performer = std::make_shared<KySubjectPerformer>(KyPerformance{.reactionMs = 0});
  performer->setScreen(2, KyColor::clear());
  KyVirtualSubjectSource source(warper_);
  source.setPaced(false);
  // With reactionMs 0, 100 ms falls inside the blink screen 2 asks for, so the read frame's pose
  // has the eyes as closed as blinkClosed.
  source.setPoseProvider([performer](int64_t) { return performer->poseAt(100); });  // inside a blink
  std::string error;
  ASSERT_TRUE(source.open(error)) << error;
  const KyFrameRead read = source.read();
  ASSERT_EQ(read.status, KyFrameRead::Status::Frame);
  EXPECT_EQ(read.frame.width, 480);
  EXPECT_EQ(read.frame.height, 640);
  EXPECT_EQ(source.pose().eyesClosed, KyPerformance{}.blinkClosed);
  // After interrupt the very next read reports Stopped instead of a frame.
  source.interrupt();
  EXPECT_EQ(source.read().status, KyFrameRead::Status::Stopped);
}

TEST(SubjectPerformerTest, PerformsTheScreensActionAfterReactingAndTakesOnItsColour) {
  KySubjectPerformer performer(KyPerformance{.reactionMs = 500});
  performer.setScreen(3, KyColor::clear());
  // With a 500 ms reaction, nothing moves at 0 ms, and by 900 ms the head has turned more than 15
  // degrees.
  EXPECT_EQ(performer.poseAt(0).yawDegrees, 0) << "reaction time";
  EXPECT_GT(performer.poseAt(900).yawDegrees, 15);
  performer.setScreen(6, KyColor{1, 0, 0, 1});
  // This pose is taken between the two screens; one second later the turn is gone and the pose
  // carries screen 6's red.
  performer.poseAt(1000);
  const KySubjectPose lit = performer.poseAt(2000);
  EXPECT_EQ(lit.yawDegrees, 0);
  EXPECT_NEAR(lit.tintR, 1, 1e-6);
  EXPECT_NEAR(lit.tintG, 0, 1e-6);
  EXPECT_GT(lit.tintStrength, 0);
}

TEST(VirtualSubjectSourceTest, MissingPortraitFailsToOpenWithAReason) {
  KyVirtualSubjectSource source("/nonexistent/portrait.png");
  std::string error;
  EXPECT_FALSE(source.open(error));
  // The error must name the missing path.
  EXPECT_NE(error.find("/nonexistent/portrait.png"), std::string::npos);
}

TEST(SubjectPerformerTest, HoldsStillWhileThePromptAsksForItAndThenReactsAfresh) {
  KySubjectPerformer performer(KyPerformance{.reactionMs = 500});
  performer.setScreen(3, KyColor::clear(), "请保持不动");
  EXPECT_EQ(performer.poseAt(0).yawDegrees, 0);
  // The hold-still prompt keeps yaw at 0 well past the 500 ms reaction.
  EXPECT_EQ(performer.poseAt(2000).yawDegrees, 0) << "holding still long past the reaction time";
  performer.setScreen(3, KyColor::clear(), "请摇头");
  // The new prompt restarts the reaction: still at 2300 ms, turned by 2900 ms.
  EXPECT_EQ(performer.poseAt(2300).yawDegrees, 0) << "reacting to the new prompt";
  EXPECT_GT(performer.poseAt(2900).yawDegrees, 15);
  performer.setScreen(3, KyColor::clear(), "请正视屏幕");
  EXPECT_EQ(performer.poseAt(3000).yawDegrees, 0);
}

TEST(SubjectPerformerTest, MovesTheWayTheDistancePromptAsks) {
  const KyPerformance performance{.nearScale = 1.2, .farScale = 0.8, .reactionMs = 0};
  // With no reaction time, each prompt sets the scale from the first pose and keeps it: 0.8 for
  // moving away, 1.2 for coming closer.
  for (auto [prompt, scale] : {std::pair{"请远离屏幕", 0.8}, {"请靠近屏幕", 1.2}}) {
    SCOPED_TRACE(prompt);
    KySubjectPerformer performer(performance);
    performer.setScreen(1, KyColor::clear(), prompt);
    for (int64_t ms : {0, 1000, 2000, 3000}) EXPECT_EQ(performer.poseAt(ms).scale, scale) << ms;
  }
}

TEST(SubjectPerformerTest, SeedsVaryTheJitterAndReactionButNotTheAction) {
  auto performerWith = [](uint64_t seed) { return KySubjectPerformer(KyPerformance{.seed = seed}); };
  KySubjectPerformer unseeded = performerWith(0), first = performerWith(1), second = performerWith(2);
  double jitter[3];
  int64_t reactedAt[3];
  KySubjectPerformer* performers[] = {&unseeded, &first, &second};
  for (int i = 0; i < 3; ++i) {
    performers[i]->setScreen(2, KyColor::clear());
    jitter[i] = performers[i]->poseAt(0).jitterX;
    reactedAt[i] = -1;
    // Scans each millisecond for the first pose with eyes closing; reactedAt stays -1 if none
    // comes by 1000 ms.
    for (int64_t ms = 0; ms <= 1000 && reactedAt[i] < 0; ++ms) {
      if (performers[i]->poseAt(ms).eyesClosed > 0) reactedAt[i] = ms;
    }
  }
  EXPECT_EQ(reactedAt[0], 500) << "seed 0 reacts as configured";
  EXPECT_NE(jitter[1], jitter[2]);
  EXPECT_NE(jitter[0], jitter[1]);
  for (int i : {1, 2}) {
    // Seeded reactions must fall within 120 ms of the 500 ms default and differ between seeds 1
    // and 2.
    EXPECT_GE(reactedAt[i], 380);
    EXPECT_LE(reactedAt[i], 620);
  }
  EXPECT_NE(reactedAt[1], reactedAt[2]);
}

TEST_F(VirtualSubjectTest, SourceSeedsGiveDifferentSensorNoise) {
  auto frameWithSeed = [&](uint64_t seed) {
    KyVirtualSubjectSource source(warper_);
    source.setPaced(false);
    source.setSeed(seed);
    // A noise of 2 makes the seed show in the pixels.
    source.setPose({.noise = 2});
    std::string error;
    EXPECT_TRUE(source.open(error)) << error;
    return *source.read().frame.pixels;
  };
  const std::vector<uint8_t> first = frameWithSeed(1);
  // The same seed reproduces every byte, and another seed changes them.
  EXPECT_EQ(first, frameWithSeed(1));
  EXPECT_NE(first, frameWithSeed(2));
}
