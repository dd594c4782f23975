/*
 * Serves the public landmark API from the dlib wrapper. Whole images go to the wrapper's static
 * face finders. Camera frames go to a HOG face finder that each thread keeps per shrink factor.
 * Landmark fits go through the wrapper's shared instance, and its point lists are copied into the
 * public point type. preload only reports whether that shared instance holds a model.
 */
#include <kylivingdetection/KyLandmarkEngine.h>

#include <map>
#include <memory>

#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"

namespace {

std::vector<KyLandmarkPoint> toPublic(const LandmarkList& landmarks) {
  std::vector<KyLandmarkPoint> points;
  points.reserve(landmarks.size());
  for (const KyPoint& point : landmarks) points.push_back({point.x, point.y});
  return points;
}

// A face finder keeps a reusable grey copy and must not be shared between threads at once,
// so each thread has its own, one per shrink factor.
KyHogFaceRectSource& faceFinder(int32_t downscale) {
  // Each thread builds its finders lazily, one per distinct shrink factor it has asked for, and
  // keeps them until the thread ends.
  thread_local std::map<int32_t, std::unique_ptr<KyHogFaceRectSource>> finders;
  std::unique_ptr<KyHogFaceRectSource>& finder = finders[downscale];
  if (!finder) finder = std::make_unique<KyHogFaceRectSource>(downscale);
  return *finder;
}

}  // namespace

bool KyLandmarkEngine::preload() { return KyDlibWrapper::shareInstance().hasModel(); }

std::vector<KyFaceRect> KyLandmarkEngine::findFaces(const KyImage& image) { return KyDlibWrapper::findFaces(image); }

std::vector<KyFaceRect> KyLandmarkEngine::findFaces(const KySampleBuffer& frame, int32_t downscale) {
  // An empty frame gives no faces without building or touching a finder.
  if (frame.empty()) return {};
  // A shrink factor below 1 is raised to 1, so 0 and -3 both use the finder kept for 1.
  return faceFinder(downscale < 1 ? 1 : downscale).faceRects(frame);
}

KyFaceRect KyLandmarkEngine::findFace(const KyImage& image) { return KyDlibWrapper::findFace(image); }

std::vector<KyLandmarkPoint> KyLandmarkEngine::landmarks(const KyImage& image, const KyFaceRect& face) {
  return toPublic(KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(image, face));
}

std::vector<KyLandmarkPoint> KyLandmarkEngine::landmarks(const KySampleBuffer& frame, const KyFaceRect& face) {
  std::vector<LandmarkList> lists = KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, {face});
  // The wrapper gives one list per face passed in, so a face that gets no fit yields an empty
  // point list.
  return lists.empty() ? std::vector<KyLandmarkPoint>{} : toPublic(lists.front());
}
