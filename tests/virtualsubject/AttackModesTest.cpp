#include <gtest/gtest.h>

#include "SubjectFrames.h"

namespace {

struct Bgr {
  double b = 0, g = 0, r = 0;
};

// Mean colour of a square of the frame.
Bgr meanColour(const KySampleBuffer& frame, int32_t left, int32_t top, int32_t size) {
  Bgr sum;
  for (int32_t y = top; y < top + size; ++y) {
    const uint8_t* pixel = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow + static_cast<size_t>(left) * 4;
    for (int32_t x = 0; x < size; ++x, pixel += 4) sum.b += pixel[0], sum.g += pixel[1], sum.r += pixel[2];
  }
  const double n = double(size) * size;
  return {sum.b / n, sum.g / n, sum.r / n};
}

double yawRatioIn(const KySubjectPose& pose) {
  const std::optional<FrameFace> face = faceIn(defaultSubject()->render(pose));
  EXPECT_TRUE(face) << "the face is found";
  return face ? yawRatio(*face->landmarks) : 0;
}

}  // namespace

// The head-shake check's nose-to-cheek ratio r: a turned head moves the nose against the
// cheeks, a turned picture does not.
TEST(AttackModesTest, FlatPictureTurnsWithoutParallaxWhileTheHeadDoes) {
  ASSERT_TRUE(defaultSubject());
  const double frontal = yawRatioIn({});
  for (double yaw : {22.0, -22.0}) {
    SCOPED_TRACE(yaw);
    const double head = yawRatioIn({.yawDegrees = yaw});
    const double picture = yawRatioIn({.yawDegrees = yaw, .flatPicture = true});
    EXPECT_TRUE(head < 50 || head > 200) << "turned head r " << head;
    EXPECT_NEAR(picture, frontal, 0.2 * frontal) << "flat picture r " << picture << ", frontal " << frontal;
  }
}

TEST(AttackModesTest, FlatPictureKeepsThePhotographsEyesAndMouthAndShowsGreyAroundIt) {
  ASSERT_TRUE(defaultSubject());
  const KySampleBuffer still = defaultSubject()->render({.yawDegrees = 25, .flatPicture = true});
  const KySampleBuffer acting =
      defaultSubject()->render({.eyesClosed = 1, .mouthOpen = 20, .yawDegrees = 25, .flatPicture = true});
  EXPECT_EQ(*still.pixels, *acting.pixels);
  // Turned to the right, the picture's right edge recedes and uncovers the background.
  const Bgr edge = meanColour(still, 470, 0, 8);
  EXPECT_NEAR(edge.b, 128, 1);
  EXPECT_NEAR(edge.g, 128, 1);
  EXPECT_NEAR(edge.r, 128, 1);
}

TEST(AttackModesTest, WholeFrameTintReachesTheBackgroundWhileTheFaceTintDoesNot) {
  ASSERT_TRUE(defaultSubject());
  const KyPoint nose = defaultSubject()->portrait().landmarks[30];
  const KySubjectPose plain;
  KySubjectPose faceTint{.tintR = 1, .tintG = 0, .tintB = 0, .tintStrength = 0.2};
  KySubjectPose frameTint = faceTint;
  frameTint.wholeFrameTint = true;
  const KySampleBuffer frames[] = {defaultSubject()->render(plain), defaultSubject()->render(faceTint),
                                   defaultSubject()->render(frameTint)};
  const int32_t noseX = static_cast<int32_t>(nose.x) - 5, noseY = static_cast<int32_t>(nose.y) - 25;
  Bgr corner[3], cheek[3];
  for (int i = 0; i < 3; ++i) {
    corner[i] = meanColour(frames[i], 0, 0, 16);
    cheek[i] = meanColour(frames[i], noseX, noseY, 10);
  }
  EXPECT_DOUBLE_EQ(corner[1].r, corner[0].r) << "face tint leaves the background alone";
  EXPECT_DOUBLE_EQ(corner[1].g, corner[0].g);
  EXPECT_GT(corner[2].r - corner[2].g, corner[0].r - corner[0].g + 20) << "whole-frame tint reddens the corner";
  for (int i : {1, 2}) EXPECT_GT(cheek[i].r - cheek[i].g, cheek[0].r - cheek[0].g + 20) << "tint " << i;
}

// The paper mask's eyelids and mouth move for real behind the holes, but its plane turns
// without a face's parallax; the bent print turns with a cylinder's, less than a head's.
TEST(AttackModesTest, PaperMaskBlinksButTurnsFlatAndTheBentPrintTurnsLessThanAHead) {
  ASSERT_TRUE(defaultSubject());
  const KySampleBuffer open = defaultSubject()->render({.paperMask = true});
  const KySampleBuffer blinking = defaultSubject()->render({.eyesClosed = 1, .paperMask = true});
  const std::optional<FrameFace> openFace = faceIn(open), blinkingFace = faceIn(blinking);
  ASSERT_TRUE(openFace && blinkingFace);
  auto eyeOpening = [](const FrameFace& face) { return (*face.landmarks)[41].y - (*face.landmarks)[37].y; };
  EXPECT_LT(eyeOpening(*blinkingFace), 0.6 * eyeOpening(*openFace)) << "the real eyes close behind the mask";

  const double frontal = yawRatioIn({});
  const double head = yawRatioIn({.yawDegrees = 22});
  const double mask = yawRatioIn({.yawDegrees = 22, .paperMask = true});
  const double bent = yawRatioIn({.yawDegrees = 22, .bentPrint = true});
  EXPECT_NEAR(mask, frontal, 0.2 * frontal) << "mask r " << mask << ", frontal " << frontal;
  EXPECT_LT(std::abs(bent - frontal), std::abs(head - frontal)) << "bent r " << bent << ", head r " << head;
}

// A screen replay shows the screen's light as a veil over the whole frame, background too.
TEST(AttackModesTest, ScreenReplayGlareCoversTheWholeFrame) {
  ASSERT_TRUE(defaultSubject());
  const KySampleBuffer plain = defaultSubject()->render({});
  const KySampleBuffer glare =
      defaultSubject()->render({.glareR = 0, .glareG = 0, .glareB = 1, .glareStrength = 0.2});
  const Bgr before = meanColour(plain, 0, 0, 16), after = meanColour(glare, 0, 0, 16);
  EXPECT_GT(after.b - after.r, before.b - before.r + 20) << "the corner turns blue";
}
