#include "SubjectFrames.h"

#include <gtest/gtest.h>

#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"
#include "livingdetect/LDTComm.h"

const std::shared_ptr<const KyPortraitWarper>& defaultSubject() {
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
  if (faces.size() != 1) return std::nullopt;
  LandmarkList landmarks = KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, faces)[0];
  if (landmarks.size() != kLandmarkCount) return std::nullopt;
  const KyFaceRect& f = faces[0];
  return FrameFace{std::make_shared<const LandmarkList>(std::move(landmarks)), {f.x, f.y, f.width, f.height}};
}

LDTResult dispatch(int32_t livingType, const FrameFace& face, bool needImage) {
  const LDTSize size{480, 480};  // the pipeline passes the frame's width for both sides
  LDTResult answer;
  answer.setProcess(-99);
  for (int pass = 0; pass < 5 && answer.process() == -99; ++pass) {
    answer = LDTComm::processLivingDetect(livingType, face.landmarks, size, needImage, nullptr, face.face);
  }
  return answer;
}

TimelineRun playPoses(const KyPortraitWarper& subject, const PoseAt& poseAt, int64_t durationMs, int32_t livingType,
                      int fps, const PromptShown& promptShown) {
  TimelineRun run;
  LDTComm::reset();
  for (int64_t frame = 0; frame * 1000 / fps <= durationMs && run.passedAtMs < 0; ++frame) {
    const int64_t ms = frame * 1000 / fps;
    const std::optional<FrameFace> face = faceIn(subject.render(poseAt(ms), static_cast<uint64_t>(frame)));
    if (!face) {
      ++run.framesWithoutFace;
      LDTComm::reset();  // as the pipeline does on a frame without exactly one face
      if (promptShown) promptShown("未检测到人脸");
      continue;
    }
    const bool needImage = run.readyAtMs < 0;
    const LDTResult answer = dispatch(livingType, *face, needImage);
    if (needImage && answer.process() == -100) run.readyAtMs = ms;
    if (!needImage && answer.process() == 100) run.passedAtMs = ms;
    if (promptShown) promptShown(answer.msg());
  }
  LDTComm::reset();
  return run;
}
