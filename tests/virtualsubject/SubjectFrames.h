// Drives the library's own face finder, landmark predictor and detection dispatcher with frames
// of the virtual subject, one frame at a time as the frame pipeline does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "livingdetect/LDTLandmarks.h"
#include "livingdetect/LDTResult.h"
#include "platform/virtualsubject/KyPortraitWarper.h"
#include "platform/virtualsubject/KySubjectTimeline.h"

// The default portrait, placed and fitted once for the whole test program.
const std::shared_ptr<const KyPortraitWarper>& defaultSubject();

struct FrameFace {
  LandmarkListRef landmarks;
  LDTRect face;
};

// The face of a frame through the session's face finder and predictor; empty unless the
// finder sees exactly one face.
std::optional<FrameFace> faceIn(const KySampleBuffer& frame);
// The same inside the box where the subject's face was drawn, as a camera's own face
// detection reports it (the face finder is by far the slowest step under the sanitizers).
FrameFace faceIn(const KySampleBuffer& frame, const KyFaceRect& box);
// The portrait's face box moved and scaled with the posed landmarks.
KyFaceRect faceBoxOf(const KyPortraitWarper& subject, const KySubjectPose& pose);

// The dispatcher's answer to a frame; a -99 offers the same frame again.
LDTResult dispatch(int32_t livingType, const FrameFace& face, bool needImage);

struct TimelineRun {
  int64_t readyAtMs = -1;   // the readiness checks accepted the face (-100)
  int64_t passedAtMs = -1;  // the action's detector answered 100
};

using PoseAt = std::function<KySubjectPose(int64_t ms)>;
using PromptShown = std::function<void(const std::string& prompt)>;

// Plays poses at a frame rate for durationMs, each frame rendered with its own noise and fitted
// by the predictor inside faceBoxOf (or, with `findFaces`, inside the box the session's face
// finder gives, as calibration does; a frame without exactly one face is skipped): readiness
// first, then the action, until it passes; each answer's prompt goes to promptShown. The
// detectors are reset before and after.
TimelineRun playPoses(const KyPortraitWarper& subject, const PoseAt& poseAt, int64_t durationMs, int32_t livingType,
                      int fps, const PromptShown& promptShown = {}, bool findFaces = false);
inline TimelineRun playTimeline(const KyPortraitWarper& subject, const KySubjectTimeline& timeline,
                                int32_t livingType, int fps) {
  return playPoses(subject, timeline.provider(), timeline.durationMs(), livingType, fps);
}
