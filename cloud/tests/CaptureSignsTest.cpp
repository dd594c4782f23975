// The capture signs: the grain a camera sensor leaves, and frames that never repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CaptureSigns.h"
#include "VideoChecks.h"
#include "VideoFrameMeasures.h"

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// A grey picture of 240 x 240: mid-grey with a pattern of hard-edged squares (a scene's edges),
// plus normal noise of the given deviation on each pixel (the same on the three channels, as a
// sensor's luminance noise).
KySampleBuffer noisyPicture(double deviation, bool edges, uint32_t seed = 3) {
  constexpr int kSide = 240;
  std::vector<uint8_t> bgra(static_cast<size_t>(kSide) * kSide * 4);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, deviation > 0 ? deviation : 1);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool dark = edges && ((x / 24 + y / 24) % 2 == 0);
      const double grey = (dark ? 70 : 150) + (deviation > 0 ? noise(random) : 0);
      const auto level = static_cast<uint8_t>(std::lround(std::clamp(grey, 0.0, 255.0)));
      uint8_t* p = &bgra[(static_cast<size_t>(y) * kSide + x) * 4];
      p[0] = p[1] = p[2] = level;
      p[3] = 255;
    }
  }
  return KySampleBuffer::copyOf(bgra.data(), kSide, kSide);
}

// Frames 50 ms apart, each changed from the one before by `change`, every eighth with a grain.
SessionVideo videoOf(int frames, double change, double grain) {
  SessionVideo video{480, 480, {}};
  for (int i = 0; i < frames; ++i) {
    VideoFrameFeatures frame;
    frame.ms = 50 * i;
    frame.change = i == 0 ? 0 : change;
    if (i % 8 == 0) frame.grain = grain;
    video.frames.push_back(frame);
  }
  return video;
}

std::string joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) text += reason + "\n";
  return text;
}

}  // namespace

TEST(CaptureSigns, GrainReadsTheNoiseAndNotTheEdges) {
  const struct Case {
    double deviation;
    bool edges;
    double low, high;
  } cases[] = {
      {0, false, 0, 0.01},  {0, true, 0, 0.01},  // a rendered picture: nothing, whatever its edges
      {1, false, 0.85, 1.15}, {2, false, 1.8, 2.2}, {2, true, 1.8, 2.3},
      {4, true, 2.0, 4.5},  // strong noise reads low (the edge bar cuts its tail) but well above the bar
  };
  for (const Case& c : cases) {
    const double grain = grainOf(noisyPicture(c.deviation, c.edges));
    EXPECT_GE(grain, c.low) << "deviation " << c.deviation << (c.edges ? " with edges" : "");
    EXPECT_LE(grain, c.high) << "deviation " << c.deviation << (c.edges ? " with edges" : "");
  }
  EXPECT_TRUE(std::isnan(grainOf(KySampleBuffer{})));
}

TEST(CaptureSigns, ASensorsFramesPassAndAStreamInItsPlaceIsRefused) {
  const struct Case {
    const char* name;
    SessionVideo video;
    std::string refused;  // empty: passes
  } cases[] = {
      {"a camera's frames", videoOf(100, 2.0, 0.8), ""},
      {"rendered frames", videoOf(100, 2.0, 0.3), "capture: the picture carries less grain"},
      {"no grain measured", videoOf(100, 2.0, kNotANumber), "(not measured < 0.60 grey levels)"},
      {"every frame twice", [] {
         SessionVideo v = videoOf(100, 2.0, 0.8);
         for (size_t i = 1; i < v.frames.size(); i += 2) v.frames[i].change = 0;
         return v;
       }(),
       "capture: frames repeat as a stream played slower than it is read (0.51 of the frames)"},
      {"a frame's change not a number", [] {
         SessionVideo v = videoOf(12, 2.0, 0.8);
         for (size_t i = 1; i < 3; ++i) v.frames[i].change = kNotANumber;
         return v;
       }(),
       "capture: frames repeat"},
      {"one frame", videoOf(1, 0, 0.8), "capture: frames repeat"},
  };
  for (const Case& c : cases) {
    const std::string reasons = joined(checkCaptureSigns(c.video));
    if (c.refused.empty()) {
      EXPECT_EQ(reasons, "") << c.name;
    } else {
      EXPECT_NE(reasons.find(c.refused), std::string::npos) << c.name << ": " << reasons;
    }
  }
}

TEST(CaptureSigns, TheJudgementReadsThemOnlyWhenTheRuleSaysSo) {
  const SessionVideo rendered = videoOf(100, 2.0, 0.3);
  const SessionTimeline timeline{"token", std::string(64, 'a'), {}, 0, 5000};
  VideoRule rule;
  EXPECT_EQ(joined(judgeSessionVideo(rendered, timeline, 25, rule)).find("capture: "), std::string::npos);
  rule.judgeCaptureSigns = true;
  EXPECT_NE(joined(judgeSessionVideo(rendered, timeline, 25, rule)).find("capture: "), std::string::npos);
  const VideoMeasures measures = measureSessionVideo(rendered, timeline, 25, rule);
  EXPECT_DOUBLE_EQ(measures.grain, 0.3);
  EXPECT_DOUBLE_EQ(measures.repeatedShare, 0);
}
