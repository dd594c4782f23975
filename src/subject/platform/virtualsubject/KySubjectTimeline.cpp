/*
 * Keeps keyframes in a vector sorted by time, built only through add, which binary-searches the
 * slot so that any input order works and a repeated time keeps the last pose given. poseAt
 * binary-searches the first keyframe after the asked time and blends it with the one before.
 * provider wraps a copy of the timeline, so keyframes added afterwards do not change what an
 * earlier provider plays.
 */
#include "platform/virtualsubject/KySubjectTimeline.h"

#include <algorithm>

namespace {

// Linear blend: t 0 gives a and t 1 gives b, e.g. mix(0, 10, 0.25) = 2.5.
double mix(double a, double b, double t) { return a + (b - a) * t; }

KySubjectPose interpolate(const KySubjectPose& a, const KySubjectPose& b, double t) {
  // Only the numeric fields listed below are blended; the attack flags and the glare fields come
  // from a unchanged.
  KySubjectPose pose = a;  // flags stay those of the earlier keyframe
  pose.eyesClosed = mix(a.eyesClosed, b.eyesClosed, t);
  pose.eyesWidened = mix(a.eyesWidened, b.eyesWidened, t);
  pose.browsDrawn = mix(a.browsDrawn, b.browsDrawn, t);
  pose.mouthOpen = mix(a.mouthOpen, b.mouthOpen, t);
  pose.lipsClosed = mix(a.lipsClosed, b.lipsClosed, t);
  pose.yawDegrees = mix(a.yawDegrees, b.yawDegrees, t);
  pose.pitchDegrees = mix(a.pitchDegrees, b.pitchDegrees, t);
  pose.rollDegrees = mix(a.rollDegrees, b.rollDegrees, t);
  pose.scale = mix(a.scale, b.scale, t);
  pose.jitterX = mix(a.jitterX, b.jitterX, t);
  pose.jitterY = mix(a.jitterY, b.jitterY, t);
  pose.noise = mix(a.noise, b.noise, t);
  pose.tintR = mix(a.tintR, b.tintR, t);
  pose.tintG = mix(a.tintG, b.tintG, t);
  pose.tintB = mix(a.tintB, b.tintB, t);
  pose.tintStrength = mix(a.tintStrength, b.tintStrength, t);
  return pose;
}

}  // namespace

KySubjectTimeline::KySubjectTimeline(std::vector<Keyframe> keyframes) {
  // Going through add sorts the keyframes and lets a later keyframe at the same time replace an
  // earlier one.
  for (const Keyframe& keyframe : keyframes) add(keyframe.ms, keyframe.pose);
}

KySubjectTimeline& KySubjectTimeline::add(int64_t ms, const KySubjectPose& pose) {
  // The first keyframe not earlier than ms is either one at the same time to overwrite or the
  // insertion point that keeps the vector sorted.
  auto at = std::lower_bound(keyframes_.begin(), keyframes_.end(), ms,
                             [](const Keyframe& keyframe, int64_t time) { return keyframe.ms < time; });
  if (at != keyframes_.end() && at->ms == ms) {
    at->pose = pose;
  } else {
    keyframes_.insert(at, Keyframe{ms, pose});
  }
  return *this;
}

KySubjectPose KySubjectTimeline::poseAt(int64_t ms) const {
  if (keyframes_.empty()) return {};
  // First keyframe strictly after ms: with keyframes at 0 and 1000, ms 250 gives next 1000 and
  // before 0, so t = 0.25; ms 1000 gives end and the last pose.
  auto next = std::upper_bound(keyframes_.begin(), keyframes_.end(), ms,
                               [](int64_t time, const Keyframe& keyframe) { return time < keyframe.ms; });
  if (next == keyframes_.begin()) return next->pose;
  if (next == keyframes_.end()) return keyframes_.back().pose;
  const Keyframe& before = *(next - 1);
  // Never divides by zero: times are unique, and before.ms <= ms < next->ms.
  const double t = static_cast<double>(ms - before.ms) / static_cast<double>(next->ms - before.ms);
  return interpolate(before.pose, next->pose, t);
}

std::function<KySubjectPose(int64_t)> KySubjectTimeline::provider() const {
  return [timeline = *this](int64_t elapsedMs) { return timeline.poseAt(elapsedMs); };
}
