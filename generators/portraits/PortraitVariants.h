// Variants of a face photograph that stand in for the variety of real portraits the virtual
// subject must take: other light, other sizes, glasses, a smile, a beard, another skin tone,
// and two that it must refuse (a face too small, two faces). Each is made from the photograph
// and its 68 landmarks by plain pixel work: relighting, rescaling, drawing and local warps.
#pragma once

#include <kylivingdetection/KyFaceRect.h>
#include <kylivingdetection/KyImage.h>
#include <kylivingdetection/KyLandmarkEngine.h>

#include <string>
#include <vector>

struct KyPortraitVariant {
  const char* name;  // appended to the source's name: astronaut-dark.png
  const char* what;  // what it stands for, one line
  bool refused;      // made to be refused by the virtual subject's placement
};

// Every variant, in the order they are made.
const std::vector<KyPortraitVariant>& kyPortraitVariants();

// The face of a photograph as the variants read it.
struct KyPortraitFace {
  KyFaceRect rect;
  std::vector<KyLandmarkPoint> marks;  // 68
};

// The widest face of a photograph (RGB) and its landmarks; empty marks when there is none.
KyPortraitFace kyPortraitFaceOf(const KyImage& photo);

// The named variant of an RGB photograph with the given face; an empty image for an unknown
// name. The result is RGB.
KyImage kyMakePortraitVariant(const std::string& name, const KyImage& photo, const KyPortraitFace& face);
