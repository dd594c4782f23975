// The landmark wrapper: turns a camera frame (or a still image) and face rectangles into
// 68-point landmark lists with the process's one shape predictor, which is filled from
// the embedded compressed model when the shared instance is created.
//
// Threads. The shared instance is created once, on a background thread as soon as a session
// is asked for (preloadInBackground) or else by the first shareInstance; every caller of
// shareInstance gets it loaded, waiting for a load in progress. Once created it is read-only,
// so the landmark operations may run on any number of threads at once.
#pragma once

#include <dlib/geometry/rectangle.h>
#include <dlib/image_processing/shape_predictor.h>
#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KyImage.h>
#include <kylivingdetection/KySampleBuffer.h>

#include <vector>

#include "dlibwrapper/CompactShapePredictor.h"
#include "livingdetect/LDTLandmarks.h"

class KyDlibWrapper {
 public:
  // The process's instance, created once (also when several threads ask at once) with the
  // model loaded before any caller sees it; never destroyed.
  static KyDlibWrapper& shareInstance();
  // Starts creating the shared instance on a background thread unless it is created or being
  // created already; returns at once. Safe from any thread, any number of times.
  static void preloadInBackground();
  // Whether the shared instance is ready, without waiting for it.
  static bool shareInstanceReady();

  // A wrapper around a predictor of the caller's, for checks against other models.
  explicit KyDlibWrapper(dlib::shape_predictor predictor);
  KyDlibWrapper(const KyDlibWrapper&) = delete;
  KyDlibWrapper& operator=(const KyDlibWrapper&) = delete;

  // One landmark list per rectangle, in order. Rectangles are in the frame's pixels. When
  // the model could not be loaded or the frame cannot be read, every list is empty.
  std::vector<LandmarkList> detecitonOnSampleBuffer(const KySampleBuffer& frame,
                                                    const std::vector<KyFaceRect>& inRects) const;
  // Landmarks of one face in a still image; empty when no model is loaded.
  LandmarkList detecitonOnSampleBuffer(const KyImage& image, const KyFaceRect& faceRect) const;

  // Predictor boxes: left and top truncated, right = left + width and bottom = top + height
  // truncated, the sums in double.
  static std::vector<dlib::rectangle> convertCGRectValueArray(const std::vector<KyFaceRect>& rects);

  // Faces that dlib's HOG frontal detector finds in a still image, in its order, in the
  // image's pixels (origin top-left).
  static std::vector<KyFaceRect> findFaces(const KyImage& image);
  // The widest of them (the first of equally wide ones); an empty rectangle when none.
  static KyFaceRect findFace(const KyImage& image);
  static KyFaceRect widestFace(const std::vector<KyFaceRect>& faces);

  bool hasModel() const { return hasModel_; }
  // Bytes held by the embedded model's predictor (0 for a wrapper of the caller's predictor).
  size_t predictorBytes() const { return sp.memoryBytes(); }

 private:
  KyDlibWrapper();
  template <typename Image>
  LandmarkList landmarksIn(const Image& image, const dlib::rectangle& box) const;

  kyvorinfo::morlin::CompactShapePredictor sp;
  dlib::shape_predictor checked_;  // the caller's predictor, when given one
  bool hasModel_ = false;
};
