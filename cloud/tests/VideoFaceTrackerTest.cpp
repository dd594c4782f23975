// The session video reader's face tracker on frames of a real photograph with sensor noise: a
// still face is fitted every other frame and blended between, a frame whose face changes
// unevenly is fitted, so is every frame while the light changes, a moving face is searched and
// fitted as often as before, a frame without a face has none; and the per-frame pixel measures
// against their plain definitions.
#include <gtest/gtest.h>
#include <kylivingdetection/KyLandmarkEngine.h>

#include <cmath>
#include <functional>
#include <random>

#include "CloudTestSupport.h"
#include "VideoFaceTracker.h"
#include "VideoFrameMeasures.h"

namespace {

using PixelChange = std::function<void(int x, int y, uint8_t* bgra)>;

// The frame with a few grey levels of sensor noise (its own for each seed), then `change`.
KySampleBuffer variant(const KySampleBuffer& frame, uint32_t seed, const PixelChange& change = {}) {
  std::vector<uint8_t> pixels = *frame.pixels;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * frame.width + x) * 4;
      const int n = noise(random);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(p[c] + n, 0, 255));
      if (change) change(x, y, p);
    }
  }
  return KySampleBuffer::copyOf(pixels.data(), frame.width, frame.height);
}

struct Tracked {
  std::vector<VideoFrameFeatures> frames;
  VideoFaceTracker::Counts counts;
};

Tracked track(const std::vector<KySampleBuffer>& frames, VideoFaceTracker::Settings settings) {
  VideoFaceTracker tracker(settings);
  Tracked tracked;
  for (size_t i = 0; i < frames.size(); ++i) {
    VideoFrameFeatures features;
    features.ms = static_cast<int64_t>(50 * i);
    tracker.add(frames[i], features, tracked.frames);
  }
  tracker.finish(tracked.frames);
  tracked.counts = tracker.counts();
  return tracked;
}

double meanDistance(const VideoFrameFeatures& a, const VideoFrameFeatures& b) {
  double sum = 0;
  for (size_t k = 0; k < a.points.size(); ++k) sum += std::hypot(a.points[k].x - b.points[k].x, a.points[k].y - b.points[k].y);
  return sum / static_cast<double>(a.points.size());
}

// Searches only on the first frame (and while there is no face), fits every other frame.
constexpr VideoFaceTracker::Settings kBlending{
    .searchEvery = 1000, .stillSearchEvery = 1000, .fitEvery = 2, .maxStillDifference = 6};
constexpr VideoFaceTracker::Settings kFittingEach{
    .searchEvery = 1000, .stillSearchEvery = 1000, .fitEvery = 1, .maxStillDifference = 6};

class VideoFaceTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portrait = portraitFrame();
    if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
    ASSERT_TRUE(KyLandmarkEngine::preload());
  }

  std::vector<KySampleBuffer> stillFrames(int count, const std::function<PixelChange(int frame)>& change = {}) {
    std::vector<KySampleBuffer> frames;
    for (int i = 0; i < count; ++i) frames.push_back(variant(*portrait, static_cast<uint32_t>(i + 1), change ? change(i) : PixelChange{}));
    return frames;
  }

  std::optional<KySampleBuffer> portrait;
};

// A side line's mean brightness over the cheek (t 0.3 to 0.8): a single thin strip of it moves
// across the skin's folds with a pixel's difference in the fit.
double cheekOf(const SideProfile& line) {
  double sum = 0;
  for (int step = 6; step <= 16; ++step) sum += line[step];
  return sum / 11;
}

TEST_F(VideoFaceTrackerTest, AStillFaceIsFittedEveryOtherFrameAndBlendedBetween) {
  const std::vector<KySampleBuffer> frames = stillFrames(10);
  const Tracked blended = track(frames, kBlending);
  const Tracked fitted = track(frames, kFittingEach);
  ASSERT_EQ(blended.frames.size(), frames.size());
  ASSERT_EQ(fitted.frames.size(), frames.size());
  // Frames 1, 3, 5 and 7 blend; the last one, 9, has no fit after it and is fitted.
  EXPECT_EQ(blended.counts.searches, 1);
  EXPECT_EQ(blended.counts.fits, 6);
  EXPECT_EQ(blended.counts.blended, 4);
  EXPECT_EQ(fitted.counts.fits, 10);
  EXPECT_EQ(fitted.counts.blended, 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blended.frames[i].ms, static_cast<int64_t>(50 * i));  // each frame once, in order
    ASSERT_TRUE(blended.frames[i].face);
    ASSERT_TRUE(fitted.frames[i].face);
    // A blend lies where a fit of its own frame would, within the landmarks' own jitter (a
    // pixel or two: fits of the same face from boxes of other frames differ as much, and their
    // patches by a few grey levels where the skin's shading is steep).
    EXPECT_LT(meanDistance(blended.frames[i], fitted.frames[i]), 3.0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(blended.frames[i].front[c], fitted.frames[i].front[c], 8.0);
    for (int line = 0; line < kSideLines; ++line) {
      EXPECT_NEAR(cheekOf(blended.frames[i].sides[line]), cheekOf(fitted.frames[i].sides[line]), 8.0) << "line " << line;
    }
  }
}

TEST_F(VideoFaceTrackerTest, AFaceThatChangesUnevenlyIsFittedNotBlended) {
  const Tracked reference = track(stillFrames(1), kFittingEach);
  ASSERT_TRUE(reference.frames[0].face);
  // The eyes shut in frame 3 only, as a quick blink between two open frames: its eyes' box
  // turns dark.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (int k = 36; k < 48; ++k) {
    const VideoPoint& p = reference.frames[0].points[k];
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const auto blink = [&](int frame) -> PixelChange {
    if (frame != 3) return {};
    return [=](int x, int y, uint8_t* p) {
      if (x >= x0 - 4 && x <= x1 + 4 && y >= y0 - 4 && y <= y1 + 4) p[0] = p[1] = p[2] = 40;
    };
  };
  const Tracked tracked = track(stillFrames(5, blink), kBlending);
  ASSERT_EQ(tracked.frames.size(), 5u);
  // Frame 1 blends between 0 and 2; frame 3 is no blend of 2 and 4 and is fitted.
  EXPECT_EQ(tracked.counts.fits, 4);
  EXPECT_EQ(tracked.counts.blended, 1);
}

// The colour and relief checks read the flash frame by frame: while the face's light changes,
// every frame is fitted as before, though the face holds still.
TEST_F(VideoFaceTrackerTest, WhileTheLightChangesEveryFrameIsFitted) {
  const auto flash = [](int frame) -> PixelChange {
    if (frame == 0) return {};
    return [](int, int, uint8_t* p) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + 16));
    };
  };
  const Tracked tracked = track(stillFrames(5, flash), kBlending);
  ASSERT_EQ(tracked.frames.size(), 5u);
  EXPECT_EQ(tracked.counts.fits, 5);
  EXPECT_EQ(tracked.counts.blended, 0);
}

TEST_F(VideoFaceTrackerTest, FramesWithoutAFaceAreSearchedUntilOneAppears) {
  const std::vector<uint8_t> grey(480 * 480 * 4, 128);
  const KySampleBuffer empty = KySampleBuffer::copyOf(grey.data(), 480, 480);
  std::vector<KySampleBuffer> frames{empty, empty};
  for (const KySampleBuffer& frame : stillFrames(3)) frames.push_back(frame);
  const Tracked tracked = track(frames, kBlending);
  ASSERT_EQ(tracked.frames.size(), 5u);
  const bool faces[] = {false, false, true, true, true};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(tracked.frames[i].face, faces[i]) << i;
  EXPECT_EQ(tracked.counts.searches, 3);
  EXPECT_EQ(tracked.counts.fits, 2);
  EXPECT_EQ(tracked.counts.blended, 1);
}

// A face that moves is searched as often as before (every searchEvery frames) and fitted on
// every frame; one that stays still is fitted in the detector's last box as often, without
// running the detector again.
TEST_F(VideoFaceTrackerTest, AMovingFaceIsSearchedAsOftenAsBeforeAStillOneKeepsTheDetectorsBox) {
  VideoFaceTracker::Settings settings = kBlending;
  settings.searchEvery = 3;
  settings.stillSearchEvery = 1000;
  // The head glides right by 4 pixels a frame: every cell of the face's grid changes unevenly.
  std::vector<KySampleBuffer> moving;
  for (int i = 0; i < 12; ++i) {
    const KySampleBuffer frame = variant(*portrait, static_cast<uint32_t>(i + 1));
    std::vector<uint8_t> shifted = *frame.pixels;
    const int dx = 4 * i;
    for (int y = 0; y < 480; ++y) {
      for (int x = 479; x >= 0; --x) {
        const int from = std::max(0, x - dx);
        std::copy_n(frame.data() + (y * 480 + from) * 4, 4, shifted.data() + (y * 480 + x) * 4);
      }
    }
    moving.push_back(KySampleBuffer::copyOf(shifted.data(), 480, 480));
  }
  const Tracked movingFace = track(moving, settings);
  ASSERT_EQ(movingFace.frames.size(), 12u);
  EXPECT_EQ(movingFace.counts.searches, 4);  // frames 0, 3, 6 and 9
  EXPECT_EQ(movingFace.counts.fits, 12);
  EXPECT_EQ(movingFace.counts.blended, 0);
  for (const VideoFrameFeatures& frame : movingFace.frames) EXPECT_TRUE(frame.face);

  // Searched on 0; fitted in its box again on 3, 6 and 9, which are not held; 1, 4, 7 and 10
  // blend; the last, 11, is fitted.
  const Tracked stillFace = track(stillFrames(12), settings);
  EXPECT_EQ(stillFace.counts.searches, 1);
  EXPECT_EQ(stillFace.counts.fits, 8);
  EXPECT_EQ(stillFace.counts.blended, 4);
}

// ---- Pixel measures ---------------------------------------------------------------------------

struct Picture {
  int width, height, padding;  // padding: bytes after each row
  PixelLayout layout;
};
constexpr Picture kPictures[] = {
    {480, 480, 0, kBgraPixels},  // a session frame
    {481, 383, 12, kBgraPixels}, // odd sides, rows longer than their pixels
    {480, 640, 0, kRgbPixels},   // a best face image
    {20, 20, 0, kRgbPixels},     // smaller than the thumbnail: some of its boxes are empty
};

std::vector<uint8_t> patternOf(const Picture& p) {
  std::mt19937 random(static_cast<uint32_t>(p.width * 7 + p.height));
  const size_t bytesPerRow = static_cast<size_t>(p.width) * p.layout.step + p.padding;
  std::vector<uint8_t> bytes(bytesPerRow * p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width * p.layout.step; ++x) {
      bytes[y * bytesPerRow + x] = static_cast<uint8_t>((x * 3 + y * 5) % 256 / 2 + random() % 128);
    }
  }
  return bytes;
}

TEST(VideoFrameMeasures, TheThumbnailIsTheBoxAveragedGreyOfTheCentreSquare) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
    const std::vector<uint8_t> bytes = patternOf(p);
    const size_t bytesPerRow = static_cast<size_t>(p.width) * p.layout.step + p.padding;
    const std::vector<uint8_t> thumbnail = centreThumbnailOf(bytes.data(), p.width, p.height, bytesPerRow, p.layout);
    ASSERT_EQ(thumbnail.size(), 32u * 32u);
    const int side = std::min(p.width, p.height), x0 = (p.width - side) / 2, y0 = (p.height - side) / 2;
    for (int ty = 0; ty < 32; ++ty) {
      for (int tx = 0; tx < 32; ++tx) {
        double sum = 0;
        int count = 0;
        for (int y = y0 + ty * side / 32; y < y0 + (ty + 1) * side / 32; ++y) {
          for (int x = x0 + tx * side / 32; x < x0 + (tx + 1) * side / 32; ++x, ++count) {
            const uint8_t* px = bytes.data() + y * bytesPerRow + static_cast<size_t>(x) * p.layout.step;
            sum += 0.299 * px[p.layout.red] + 0.587 * px[p.layout.green] + 0.114 * px[p.layout.blue];
          }
        }
        const double expected = count > 0 ? sum / count : 0;
        EXPECT_NEAR(thumbnail[ty * 32 + tx], expected, 0.5 + 1e-9) << tx << ", " << ty;
      }
    }
  }
}

TEST(VideoFrameMeasures, TheBackgroundIsEveryFourthPixelOfTheLeftRightAndTopStrips) {
  for (const Picture& p : kPictures) {
    if (p.layout.step != 4) continue;
    SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
    const std::vector<uint8_t> bytes = patternOf(p);
    KySampleBuffer frame = KySampleBuffer::copyOf(bytes.data(), p.width, p.height, p.width * 4 + p.padding);
    const int strip = std::min({24, p.width / 4, p.height / 4});
    double sums[3] = {0, 0, 0};
    int count = 0;
    for (int y = 0; y < p.height; y += 4) {
      for (int x = 0; x < p.width; x += 4) {
        if (x >= strip && x < p.width - strip && y >= strip) continue;
        const uint8_t* px = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow + x * 4;
        for (int c = 0; c < 3; ++c) sums[c] += px[2 - c];
        ++count;
      }
    }
    const VideoRgb background = backgroundColourOf(frame);
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(background[c], sums[c] / count) << c;
  }
}

}  // namespace
