/*
 * Feeds rendered frames of the virtual subject through the face finder, the landmark predictor and
 * the detection dispatcher. playPoses renders one frame per frame period and gets its face one of
 * two ways: from the finder, or from the box faceBoxOf derives from the posed landmarks. It hands
 * that face to dispatch, which repeats the call while the answer is -99. The run records when
 * readiness answered -100 and when the action then answered 100. LDTComm::reset before and after
 * keeps detector state from carrying between runs, and the subject and the finder are
 * function-local statics shared by every test.
 */
#include "SubjectFrames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"
#include "livingdetect/LDTComm.h"

const std::shared_ptr<const KyPortraitWarper>& defaultSubject() {
  // The portrait is loaded once: on failure the first caller's test records the error, and every
  // caller gets a null pointer.
  static const std::shared_ptr<const KyPortraitWarper> subject = [] {
    std::string error;
    std::optional<KyPortrait> portrait = KyPortrait::load(KyPortrait::kDefaultPath, 480, 640, error);
    EXPECT_TRUE(portrait) << error;
    return portrait ? std::make_shared<const KyPortraitWarper>(std::move(*portrait)) : nullptr;
  }();
  return subject;
}

std::optional<FrameFace> faceIn(const KySampleBuffer& frame) {
  static KyHogFaceRectSource finder(2);  // as a session finds faces
  const std::vector<KyFaceRect> faces = finder.faceRects(frame);
  // No face or several faces give an empty result, and playPoses then skips the frame.
  if (faces.size() != 1) return std::nullopt;
  return faceIn(frame, faces[0]);
}

FrameFace faceIn(const KySampleBuffer& frame, const KyFaceRect& box) {
  // One box goes in, so the predictor returns one landmark list and [0] takes it.
  LandmarkList landmarks = KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, {box})[0];
  EXPECT_EQ(landmarks.size(), kLandmarkCount);
  return FrameFace{std::make_shared<const LandmarkList>(std::move(landmarks)), {box.x, box.y, box.width, box.height}};
}

KyFaceRect faceBoxOf(const KyPortraitWarper& subject, const KySubjectPose& pose) {
  const std::vector<KyPoint> posed = subject.posedPoints(pose);
  const LandmarkList& rest = subject.portrait().landmarks;
  // The ±1e9 starting values lose to any real coordinate, so after the loop they hold each axis's
  // extremes.
  double restMin[2] = {1e9, 1e9}, restMax[2] = {-1e9, -1e9}, posedMin[2] = {1e9, 1e9}, posedMax[2] = {-1e9, -1e9};
  for (size_t i = 0; i < kLandmarkCount; ++i) {
    const double r[2] = {rest[i].x, rest[i].y}, p[2] = {posed[i].x, posed[i].y};
    for (int k = 0; k < 2; ++k) {
      restMin[k] = std::min(restMin[k], r[k]), restMax[k] = std::max(restMax[k], r[k]);
      posedMin[k] = std::min(posedMin[k], p[k]), posedMax[k] = std::max(posedMax[k], p[k]);
    }
  }
  const KyFaceRect& face = subject.portrait().face;
  const double scaleX = (posedMax[0] - posedMin[0]) / (restMax[0] - restMin[0]);
  const double scaleY = (posedMax[1] - posedMin[1]) / (restMax[1] - restMin[1]);
  return {posedMin[0] + (face.x - restMin[0]) * scaleX, posedMin[1] + (face.y - restMin[1]) * scaleY,
          face.width * scaleX, face.height * scaleY};
}

LDTResult dispatch(int32_t livingType, const FrameFace& face, bool needImage) {
  const LDTSize size{480, 480};  // the pipeline passes the frame's width for both sides
  LDTResult answer;
  // Seeding -99 makes the loop run at least once. At most five calls are made, and the last answer
  // is returned even if it is still -99.
  answer.setProcess(-99);
  for (int pass = 0; pass < 5 && answer.process() == -99; ++pass) {
    answer = LDTComm::processLivingDetect(livingType, face.landmarks, size, needImage, nullptr, face.face);
  }
  return answer;
}

TimelineRun playPoses(const KyPortraitWarper& subject, const PoseAt& poseAt, int64_t durationMs, int32_t livingType,
                      int fps, const PromptShown& promptShown, bool findFaces) {
  TimelineRun run;
  LDTComm::reset();
  // Frame times are whole milliseconds: at fps 20 they fall at 0, 50, 100 and so on. The loop
  // stops after durationMs or at the first frame that passes.
  for (int64_t frame = 0; frame * 1000 / fps <= durationMs && run.passedAtMs < 0; ++frame) {
    const int64_t ms = frame * 1000 / fps;
    const KySubjectPose pose = poseAt(ms);
    // The frame index is given to render so each frame gets its own noise.
    const KySampleBuffer rendered = subject.render(pose, static_cast<uint64_t>(frame));
    const std::optional<FrameFace> found = findFaces ? faceIn(rendered) : faceIn(rendered, faceBoxOf(subject, pose));
    if (!found) continue;
    const FrameFace& face = *found;
    // The image is asked for only until readiness is accepted, so every later frame goes to the
    // action's detector and a later -100 is ignored.
    const bool needImage = run.readyAtMs < 0;
    const LDTResult answer = dispatch(livingType, face, needImage);
    if (needImage && answer.process() == -100) run.readyAtMs = ms;
    if (!needImage && answer.process() == 100) run.passedAtMs = ms;
    if (promptShown) promptShown(answer.msg());
  }
  LDTComm::reset();
  return run;
}
