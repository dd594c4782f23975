// The landmark engine: faces in an image (dlib's HOG frontal-face detector) and the 68 facial
// landmarks of a face (the embedded regression-tree model), in the image's pixels.
//
// Points follow the usual 68-point order: jaw 0-16, brows 17-26, nose 27-35, eyes 36-41 and
// 42-47, lips 48-67.
//
// Threads. Every operation may be called from any thread, also at once: the model is loaded
// once (on a background thread as soon as a detection session is asked for, else on first use
// or by `preload`) and is read-only afterwards.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyFaceRect.h>
#include <kylivingdetection/KyImage.h>
#include <kylivingdetection/KyLivingExport.h>
#include <kylivingdetection/KySampleBuffer.h>

#include <cstdint>
#include <string>
#include <vector>

struct KyLandmarkPoint {
  double x = 0;
  double y = 0;
};

class KYLD_API KyLandmarkEngine {
 public:
  // Loads the embedded model now rather than on the first face; false when it cannot be read.
  static bool preload();

  // Every face the detector finds, in its order.
  static std::vector<KyFaceRect> findFaces(const KyImage& image);
  // Faces in a camera frame, searched on a grey copy shrunk by `downscale` (2 finds a selfie's
  // face several times faster than the full frame).
  static std::vector<KyFaceRect> findFaces(const KySampleBuffer& frame, int32_t downscale = 2);
  // The widest face (the first of equally wide ones); an empty rectangle when there is none.
  static KyFaceRect findFace(const KyImage& image);

  // The 68 landmarks of the face inside `face`; empty when the model cannot be loaded.
  static std::vector<KyLandmarkPoint> landmarks(const KyImage& image, const KyFaceRect& face);
  static std::vector<KyLandmarkPoint> landmarks(const KySampleBuffer& frame, const KyFaceRect& face);
};
