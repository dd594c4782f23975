#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SubjectFrames.h"
#include "platform/virtualsubject/KySubjectPerformer.h"

namespace {

constexpr const char* kComeCloser = "请靠近屏幕";
constexpr const char* kMoveAway = "请远离屏幕";
constexpr const char* kToTheCentre = "移动到屏幕中心";
constexpr const char* kColourCheckHolds = "检测过程中请保持不动";

// The eye midpoint a pose shows, from the performer's own picture of the frame.
KyPoint eyesShown(const KyFramePlace& place, const KySubjectPose& pose) {
  return {place.pivotX + pose.jitterX + pose.scale * (place.eyesX - place.pivotX),
          place.pivotY + pose.jitterY + pose.scale * (place.eyesY - place.pivotY)};
}

KyImage asImage(const KySampleBuffer& frame) {
  return KyImage{frame.pixels, KyPixelFormat::BGRA, frame.width, frame.height, frame.bytesPerRow};
}

}  // namespace

// Outside the distance action a prompt to come nearer, move away or to the centre moves where
// the subject stands, a little every frame while it shows, and the subject stays there after.
TEST(SubjectPerformerPromptsTest, StepsWhereThePromptAsksAndStaysThere) {
  KyPerformance performance{.reactionMs = 0};
  performance.place = {.eyesX = 190, .eyesY = 300, .pivotX = 200, .pivotY = 360, .centreX = 240, .centreY = 240};
  struct Case {
    const char* prompt;
    bool nearer, away;
  };
  for (const Case& c : {Case{kComeCloser, true, false}, Case{kMoveAway, false, true}}) {
    SCOPED_TRACE(c.prompt);
    KySubjectPerformer performer(performance);
    performer.setScreen(6, KyColor::clear(), c.prompt);
    double scale = 1;
    for (int64_t ms = 0; ms <= 1000; ms += 50) {
      const double now = performer.poseAt(ms).scale;
      EXPECT_TRUE(c.nearer ? now >= scale : now <= scale) << ms;
      scale = now;
    }
    EXPECT_NEAR(scale, c.nearer ? 1.15 : 1 / 1.15, 0.03);
    performer.setScreen(6, KyColor::clear(), kColourCheckHolds);
    for (int64_t ms = 1050; ms <= 3000; ms += 50) EXPECT_EQ(performer.poseAt(ms).scale, scale) << ms;
  }

  KySubjectPerformer performer(performance);
  performer.setScreen(6, KyColor::clear(), kToTheCentre);
  KySubjectPose pose;
  for (int64_t ms = 0; ms <= 2000; ms += 50) pose = performer.poseAt(ms);
  const KyPoint eyes = eyesShown(performance.place, pose);
  // Within the living jitter of a pixel or so.
  EXPECT_NEAR(eyes.x, 240, 1.5);
  EXPECT_NEAR(eyes.y, 240, 1.5);
}

// A face too small for the colour check's window before its flash: the check asks it to come
// nearer, and the subject does, through the real predictor and detectors, until the window
// lets the check go on. Without the step it waits at the prompt.
TEST(SubjectPerformerPromptsTest, AFaceTooFarForTheColourCheckComesNearerWhenAsked) {
  std::string error;
  const std::optional<KyPortrait> far = KyPortrait::fit(asImage(defaultSubject()->render({.scale = 0.8})), error);
  ASSERT_TRUE(far) << error;
  const KyPortraitWarper subject(*far);
  KyPerformance performance{.reactionMs = 0};
  const LandmarkList& m = far->landmarks;
  performance.place = {.eyesX = (m[36].x + m[45].x) / 2, .eyesY = (m[36].y + m[45].y) / 2,
                       .pivotX = subject.headCentre().x, .pivotY = subject.headCentre().y};
  for (bool answering : {false, true}) {
    SCOPED_TRACE(answering ? "answering the prompts" : "holding still");
    KySubjectPerformer performer(performance);
    performer.setScreen(6, KyColor::clear());
    std::vector<std::string> prompts;
    playPoses(
        subject, [&](int64_t ms) { return performer.poseAt(ms); }, 6000, 6, 8,
        [&](const std::string& prompt) {
          prompts.push_back(prompt);
          if (answering) performer.setScreen(6, KyColor::clear(), prompt);
        });
    const auto asked = std::find(prompts.begin(), prompts.end(), kComeCloser);
    ASSERT_NE(asked, prompts.end()) << "the colour check never asked for a nearer face";
    const bool wentOn = std::find(asked, prompts.end(), kColourCheckHolds) != prompts.end();
    EXPECT_EQ(wentOn, answering);
    if (answering) {
      EXPECT_LT(std::count(prompts.begin(), prompts.end(), kComeCloser), 30);
    }
  }
}
