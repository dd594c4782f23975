// A face found in a frame or image. On its own so that the landmark engine and the detectors
// (core) need not include the frame sources (session).
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core);
// header only.
#pragma once

// A face found in a frame or image, in its pixels (origin top-left).
struct KyFaceRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
