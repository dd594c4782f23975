// The fixed performances of each action: neutral for the readiness checks and the detector's
// warm-up, then the action as a person would do it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/virtualsubject/KySubjectTimeline.h"

// The neutral pose with a camera's sensor noise.
KySubjectPose neutralPose();
// Neutral until `startMs`, then the keyframes given.
KySubjectTimeline neutralThen(int64_t startMs, std::initializer_list<KySubjectTimeline::Keyframe> keyframes);

struct ActionCase {
  const char* name;
  int32_t livingType;
  KySubjectTimeline timeline;
};

// Distance, blink, head shake, nod and mouth open, each with a timeline that passes it.
std::vector<ActionCase> actionCases();
