#include <gtest/gtest.h>

#include "SubjectFrames.h"
#include "platform/virtualsubject/KySubjectTimeline.h"

namespace {

KySubjectPose neutral() {
  KySubjectPose pose;
  pose.noise = 2;
  return pose;
}

KySubjectPose with(void (*change)(KySubjectPose&)) {
  KySubjectPose pose = neutral();
  change(pose);
  return pose;
}

// Neutral until `startMs` (readiness and each detector's warm-up), then the keyframes given.
KySubjectTimeline after(int64_t startMs, std::initializer_list<KySubjectTimeline::Keyframe> keyframes) {
  KySubjectTimeline timeline({{0, neutral()}, {startMs, neutral()}});
  for (const KySubjectTimeline::Keyframe& keyframe : keyframes) timeline.add(keyframe.ms, keyframe.pose);
  return timeline;
}

struct ActionCase {
  const char* name;
  int32_t livingType;
  KySubjectTimeline timeline;
};

std::vector<ActionCase> actionCases() {
  const KySubjectPose far = with([](KySubjectPose& p) { p.scale = 0.8; });
  const KySubjectPose shut = with([](KySubjectPose& p) { p.eyesClosed = 0.6; });
  const KySubjectPose right = with([](KySubjectPose& p) { p.yawDegrees = 22; });
  const KySubjectPose left = with([](KySubjectPose& p) { p.yawDegrees = -22; });
  const KySubjectPose up = with([](KySubjectPose& p) { p.pitchDegrees = -22; });
  const KySubjectPose down = with([](KySubjectPose& p) { p.pitchDegrees = 22; });
  const KySubjectPose open = with([](KySubjectPose& p) { p.mouthOpen = 18; });
  return {
      // The face fills more than 0.3 of the frame's width, so the detector asks it to move away.
      {"distance", 1, after(250, {{550, far}, {1500, far}})},
      // Two blinks; the first needs the eyelids steady and eight frames of the detector's ring.
      {"blink", 2, after(900, {{950, shut}, {1200, shut}, {1250, neutral()}, {1900, neutral()}, {1950, shut},
                               {2200, shut}, {2250, neutral()}})},
      {"head shake", 3, after(300, {{600, right}, {900, right}, {1200, neutral()}, {1500, left}, {1800, left}})},
      {"nod", 4, after(550, {{850, up}, {1150, up}, {1450, neutral()}, {1750, down}, {2050, down}})},
      {"mouth open", 5, after(750, {{850, open}, {1500, open}})},
  };
}

}  // namespace

TEST(SubjectTimelineTest, InterpolatesBetweenKeyframesAndHoldsBeforeAndAfter) {
  KySubjectPose turned;
  turned.yawDegrees = 20;
  turned.flatPicture = true;
  const KySubjectTimeline timeline({{1000, turned}, {0, {}}});  // out of order on purpose
  EXPECT_EQ(timeline.durationMs(), 1000);
  EXPECT_EQ(timeline.poseAt(-50).yawDegrees, 0);
  EXPECT_DOUBLE_EQ(timeline.poseAt(250).yawDegrees, 5);
  EXPECT_FALSE(timeline.poseAt(999).flatPicture) << "flags come from the earlier keyframe";
  EXPECT_TRUE(timeline.poseAt(1000).flatPicture);
  EXPECT_EQ(timeline.poseAt(5000).yawDegrees, 20);
  EXPECT_EQ(KySubjectTimeline().poseAt(10).scale, 1);
  KySubjectTimeline replaced = timeline;
  replaced.add(1000, {});
  EXPECT_EQ(replaced.poseAt(1000).yawDegrees, 0) << "a keyframe at an existing time replaces it";
}

// Rendered frames through the real face finder, predictor and detectors: each action's
// timeline passes, and the same time spent neutral does not.
TEST(SubjectTimelineTest, EachActionsTimelinePassesTheRealDetectorsAndStayingNeutralDoesNot) {
  const std::shared_ptr<const KyPortraitWarper>& subject = defaultSubject();
  ASSERT_TRUE(subject);
  for (const ActionCase& action : actionCases()) {
    SCOPED_TRACE(action.name);
    const TimelineRun performed = playTimeline(*subject, action.timeline, action.livingType, 20);
    EXPECT_GE(performed.readyAtMs, 0);
    EXPECT_GE(performed.passedAtMs, 0);
    // Neutral a little longer than the action took.
    const int64_t idleMs = (performed.passedAtMs < 0 ? action.timeline.durationMs() : performed.passedAtMs) + 300;
    const TimelineRun idle = playTimeline(*subject, after(idleMs, {}), action.livingType, 20);
    EXPECT_GE(idle.readyAtMs, 0);
    EXPECT_LT(idle.passedAtMs, 0);
  }
}
