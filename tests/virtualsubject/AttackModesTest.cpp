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

struct Patch {
  int32_t left = 0, top = 0, size = 0;
};

// The cloud's video patches at a pose's landmarks: the front (the nose bridge and the cheeks
// beside it, between points 28, 29, 31 and 35) and the sides (small squares 15% in from the jaw
// contour points 2 and 14 towards the nose tip 30).
struct LightPatches {
  Patch front;
  Patch sides[2];
};

LightPatches lightPatchesAt(const std::vector<KyPoint>& marks) {
  constexpr int32_t kSideSize = 10;
  LightPatches patches;
  const auto left = static_cast<int32_t>(marks[31].x), right = static_cast<int32_t>(marks[35].x);
  const auto top = static_cast<int32_t>(marks[28].y), bottom = static_cast<int32_t>(marks[29].y);
  patches.front = {left, top, std::min(right - left, bottom - top)};
  patches.front.left = (left + right - patches.front.size) / 2;
  for (int side = 0; side < 2; ++side) {
    const KyPoint& jaw = marks[side == 0 ? 2 : 14];
    const KyPoint inward{jaw.x + 0.15 * (marks[30].x - jaw.x), jaw.y + 0.15 * (marks[30].y - jaw.y)};
    const auto x = static_cast<int32_t>(inward.x), y = static_cast<int32_t>(inward.y);
    patches.sides[side] = {x - kSideSize / 2, y - kSideSize / 2, kSideSize};
  }
  return patches;
}

double meanGrey(const KySampleBuffer& frame, const Patch& patch) {
  const Bgr mean = meanColour(frame, patch.left, patch.top, patch.size);
  return (mean.b + mean.g + mean.r) / 3;
}

// How much a white flash brightens each patch over a black one.
struct FlashGain {
  double front = 0, sides[2] = {0, 0};
  double sidesToFront() const { return (sides[0] + sides[1]) / 2 / front; }
};

FlashGain flashGain(KySubjectPose pose) {
  const KyPortraitWarper& subject = *defaultSubject();
  const LightPatches patches = lightPatchesAt(subject.posedPoints(pose));
  pose.tintStrength = 0.2;
  pose.tintR = pose.tintG = pose.tintB = 1;
  const KySampleBuffer white = subject.render(pose);
  pose.tintR = pose.tintG = pose.tintB = 0;
  const KySampleBuffer black = subject.render(pose);
  FlashGain gain;
  gain.front = meanGrey(white, patches.front) - meanGrey(black, patches.front);
  for (int side = 0; side < 2; ++side) {
    gain.sides[side] = meanGrey(white, patches.sides[side]) - meanGrey(black, patches.sides[side]);
  }
  return gain;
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

// A screen lights a face by how its surface faces it: the sides of a head, turned away, take
// less of a flash than its front; a print takes it evenly, a bent one by its cylinder.
TEST(AttackModesTest, FlashLightsTheSidesOfAHeadLessThanItsFrontButAPrintEvenly) {
  ASSERT_TRUE(defaultSubject());
  struct Case {
    const char* subject;
    KySubjectPose pose;
    double lowest, highest;
  };
  const Case cases[] = {
      {"genuine", {}, 0.6, 0.85},
      {"flat photo", {.flatPicture = true}, 0.95, 1.05},
      {"paper mask", {.paperMask = true}, 0.95, 1.05},
      {"bent print", {.bentPrint = true}, 0.8, 0.99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    const FlashGain gain = flashGain(c.pose);
    EXPECT_GT(gain.front, 0.2 * 255 * 0.9) << "the front takes the flash's full strength";
    EXPECT_GE(gain.sidesToFront(), c.lowest) << "sides " << gain.sides[0] << ", " << gain.sides[1];
    EXPECT_LE(gain.sidesToFront(), c.highest) << "sides " << gain.sides[0] << ", " << gain.sides[1];
  }
}

// Turned towards the frame's right, a head shows the screen its left cheek: that side takes
// more of the flash than the one turning away.
TEST(AttackModesTest, TurnedHeadTakesTheFlashOnTheSideTurnedTowardsTheScreen) {
  ASSERT_TRUE(defaultSubject());
  const FlashGain gain = flashGain({.yawDegrees = 20});
  EXPECT_GT(gain.sides[0], 1.2 * gain.sides[1]) << "left " << gain.sides[0] << ", right " << gain.sides[1];
}

// The paper mask's chin is printed: it stays put while the mouth opens behind the hole,
// where a live face's chin drops with the jaw. Measured as the session's predictor sees it.
TEST(AttackModesTest, PaperMaskKeepsItsPrintedChinWhileTheMouthOpens) {
  ASSERT_TRUE(defaultSubject());
  const KyPortraitWarper& subject = *defaultSubject();
  const KyFaceRect& box = subject.portrait().face;
  auto chinAndMouth = [&](const KySubjectPose& pose) {
    const FrameFace face = faceIn(subject.render(pose), box);
    const LandmarkList& marks = *face.landmarks;
    return std::pair{marks[8].y, marks[66].y - marks[62].y};
  };
  for (bool mask : {false, true}) {
    SCOPED_TRACE(mask ? "paper mask" : "genuine");
    const auto [closedChin, closedMouth] = chinAndMouth({.mouthOpen = 0, .paperMask = mask});
    const auto [openChin, openMouth] = chinAndMouth({.mouthOpen = 18, .paperMask = mask});
    EXPECT_GT(openMouth - closedMouth, 10) << "the mouth opens";
    if (mask) {
      EXPECT_LT(std::abs(openChin - closedChin), 3) << "the printed chin moved " << openChin - closedChin;
    } else {
      EXPECT_GT(openChin - closedChin, 8) << "the jaw dropped " << openChin - closedChin;
    }
  }
}
