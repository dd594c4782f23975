#include <gtest/gtest.h>

#include "ActionTimelines.h"
#include "SubjectFrames.h"
#include "platform/virtualsubject/KySubjectTimeline.h"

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
    const TimelineRun idle = playTimeline(*subject, neutralThen(idleMs, {}), action.livingType, 20);
    EXPECT_GE(idle.readyAtMs, 0);
    EXPECT_LT(idle.passedAtMs, 0);
  }
}
