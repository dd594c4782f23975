/*
 * Builds the scripted poses a virtual subject performs for each liveness action, labelled with
 * living types 1 to 5. Every timeline holds a noisy neutral pose for a while, then moves through
 * keyframes for its one action.
 */
#include "ActionTimelines.h"

namespace {

// Applies one change to a fresh neutral pose, so each action pose differs from neutral in a single
// field and keeps its noise of 2.
KySubjectPose with(void (*change)(KySubjectPose&)) {
  KySubjectPose pose = neutralPose();
  change(pose);
  return pose;
}

}  // namespace

KySubjectPose neutralPose() {
  KySubjectPose pose;
  pose.noise = 2;
  return pose;
}

KySubjectTimeline neutralThen(int64_t startMs, std::initializer_list<KySubjectTimeline::Keyframe> keyframes) {
  // Two neutral keyframes, at 0 and startMs, frame the still span before the caller's keyframes
  // are added in the order given.
  KySubjectTimeline timeline({{0, neutralPose()}, {startMs, neutralPose()}});
  for (const KySubjectTimeline::Keyframe& keyframe : keyframes) timeline.add(keyframe.ms, keyframe.pose);
  return timeline;
}

std::vector<ActionCase> actionCases() {
  const KySubjectPose far = with([](KySubjectPose& p) { p.scale = 0.8; });
  const KySubjectPose shut = with([](KySubjectPose& p) { p.eyesClosed = 0.6; });
  const KySubjectPose right = with([](KySubjectPose& p) { p.yawDegrees = 22; });
  const KySubjectPose left = with([](KySubjectPose& p) { p.yawDegrees = -22; });
  const KySubjectPose up = with([](KySubjectPose& p) { p.pitchDegrees = -22; });
  const KySubjectPose down = with([](KySubjectPose& p) { p.pitchDegrees = 22; });
  const KySubjectPose open = with([](KySubjectPose& p) { p.mouthOpen = 18; });
  const KySubjectPose neutral = neutralPose();
  // Each action holds its pose across a pair of keyframes. For example, the nod stays up from 850
  // to 1150 ms and down from 1750 to 2050 ms.
  return {
      // The face fills more than 0.3 of the frame's width, so the detector asks it to move away.
      {"distance", 1, neutralThen(250, {{550, far}, {1500, far}})},
      // Two blinks; the first needs the eyelids steady and eight frames of the detector's ring.
      {"blink", 2, neutralThen(900, {{950, shut}, {1200, shut}, {1250, neutral}, {1900, neutral}, {1950, shut},
                                     {2200, shut}, {2250, neutral}})},
      {"head shake", 3, neutralThen(300, {{600, right}, {900, right}, {1200, neutral}, {1500, left}, {1800, left}})},
      {"nod", 4, neutralThen(550, {{850, up}, {1150, up}, {1450, neutral}, {1750, down}, {2050, down}})},
      {"mouth open", 5, neutralThen(750, {{850, open}, {1500, open}})},
  };
}
