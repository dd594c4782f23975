// A fixed performance for tests and tools: poses at given times, linearly interpolated between
// them (the flags come from the earlier keyframe), held before the first and after the last.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/virtualsubject/KySubjectPose.h"

class KySubjectTimeline {
 public:
  struct Keyframe {
    int64_t ms = 0;
    KySubjectPose pose;
  };

  KySubjectTimeline() = default;
  // Keyframes in any order; they are kept sorted by time.
  explicit KySubjectTimeline(std::vector<Keyframe> keyframes);

  // Adds a keyframe; one at an existing time replaces it.
  KySubjectTimeline& add(int64_t ms, const KySubjectPose& pose);
  // The neutral pose when there are no keyframes.
  KySubjectPose poseAt(int64_t ms) const;
  int64_t durationMs() const { return keyframes_.empty() ? 0 : keyframes_.back().ms; }
  // A pose provider for KyVirtualSubjectSource that plays this timeline (copied).
  std::function<KySubjectPose(int64_t)> provider() const;

 private:
  std::vector<Keyframe> keyframes_;
};
