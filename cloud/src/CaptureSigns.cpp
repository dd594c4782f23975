/*
 * Measures two signs on a session video's per-frame features and turns each one that falls outside
 * a VideoRule into a "capture: " reason. grainOfVideo takes the median of the finite per-frame
 * grain values. repeatedShareOf takes the share of frames after the first whose change from the
 * frame before stays under a threshold. checkCaptureSigns compares both with the rule and writes a
 * NaN measure as "not measured".
 */
#include "CaptureSigns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string twoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

double grainOfVideo(const SessionVideo& video) {
  std::vector<double> grains;
  for (const VideoFrameFeatures& frame : video.frames) {
    if (std::isfinite(frame.grain)) grains.push_back(frame.grain);
  }
  if (grains.empty()) return kNaN;
  // For an even count this picks the upper of the two middle values: grains 1, 3, 5, 7 give index
  // 2 and return 5.
  const auto middle = grains.begin() + static_cast<std::ptrdiff_t>(grains.size() / 2);
  std::nth_element(grains.begin(), middle, grains.end());
  return *middle;
}

double repeatedShareOf(const SessionVideo& video, double repeatChange) {
  if (video.frames.size() < 2) return kNaN;
  const auto repeats = std::count_if(video.frames.begin() + 1, video.frames.end(), [&](const VideoFrameFeatures& f) {
    return !(f.change >= repeatChange);  // NaN counts as a repeat: it proves no change
  });
  // Five frames with one repeat among the four after the first give 1 / 4 = 0.25.
  return static_cast<double>(repeats) / static_cast<double>(video.frames.size() - 1);
}

std::vector<std::string> checkCaptureSigns(const SessionVideo& video, const VideoRule& rule) {
  std::vector<std::string> reasons;
  const double grain = grainOfVideo(video);
  if (!(grain >= rule.minGrain)) {
    reasons.push_back("capture: the picture carries less grain than a camera sensor leaves (" +
                      (std::isnan(grain) ? std::string("not measured") : twoDecimals(grain)) + " < " +
                      twoDecimals(rule.minGrain) + " grey levels)");
  }
  const double repeated = repeatedShareOf(video, rule.frozenChange);
  if (!(repeated <= rule.maxRepeatedShare)) {
    reasons.push_back("capture: frames repeat as a stream played slower than it is read (" +
                      (std::isnan(repeated) ? std::string("not measured") : twoDecimals(repeated)) + " of the frames)");
  }
  return reasons;
}
