#include "VideoChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>

#include "CaptureSigns.h"
#include "ColourJudge.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min();

using Points = std::array<VideoPoint, 68>;

// ---------------------------------------------------------------------------------------------
// Landmark measures

double distance(const VideoPoint& a, const VideoPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

VideoPoint centreOf(const Points& p, int first, int last) {
  VideoPoint c;
  for (int i = first; i <= last; ++i) c = {c.x + p[i].x, c.y + p[i].y};
  const double n = last - first + 1;
  return {c.x / n, c.y / n};
}

double interOcular(const Points& p) { return distance(centreOf(p, 36, 41), centreOf(p, 42, 47)); }

// Height of the lids' opening over the corners' distance, for the eye whose outer corner is `first`.
double eyeAspect(const Points& p, int first) {
  const double lids = distance(p[first + 1], p[first + 5]) + distance(p[first + 2], p[first + 4]);
  return lids / (2 * std::max(distance(p[first], p[first + 3]), 1e-9));
}

double innerLipGap(const Points& p) {
  return (distance(p[61], p[67]) + distance(p[62], p[66]) + distance(p[63], p[65])) / 3;
}

// Where `point` lies along the line from `from` to `to`: 0 at `from`, 1 at `to`.
double alongLine(const VideoPoint& point, const VideoPoint& from, const VideoPoint& to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  return ((point.x - from.x) * dx + (point.y - from.y) * dy) / std::max(dx * dx + dy * dy, 1e-9);
}

// The nose tip in front of the face swings past the contour as the head turns: its place
// between the jaw ends, 0 when frontal.
double yawOf(const Points& p) { return alongLine(p[30], p[0], p[16]) - 0.5; }

// Likewise between the eye line and the chin as the head nods.
double pitchOf(const Points& p) {
  const VideoPoint eyes = centreOf(p, 36, 47);
  return alongLine(p[30], eyes, p[8]);
}

struct FaceSignals {
  int64_t ms = 0;
  size_t frame = 0;  // index in the video
  double eyes = 0;   // eye aspect ratio, both eyes
  double mouth = 0;  // inner-lip gap over mouth width
  double yaw = 0;
  double pitch = 0;
  double width = 0;   // jaw end to jaw end, pixels
  double height = 0;  // nose top to chin, pixels
  double chin = 0;    // nose top to chin, inter-ocular distances
  double gap = 0;     // inner-lip gap, inter-ocular distances
};

FaceSignals signalsOf(const VideoFrameFeatures& f, size_t index) {
  const Points& p = f.points;
  const double iod = std::max(interOcular(p), 1e-9);
  FaceSignals s;
  s.ms = f.ms;
  s.frame = index;
  s.eyes = (eyeAspect(p, 36) + eyeAspect(p, 42)) / 2;
  s.mouth = innerLipGap(p) / std::max(distance(p[60], p[64]), 1e-9);
  s.yaw = yawOf(p);
  s.pitch = pitchOf(p);
  s.width = distance(p[0], p[16]);
  s.height = distance(p[27], p[8]);
  s.chin = s.height / iod;
  s.gap = innerLipGap(p) / iod;
  return s;
}

std::vector<FaceSignals> faceSignals(const SessionVideo& video) {
  std::vector<FaceSignals> signals;
  for (size_t i = 0; i < video.frames.size(); ++i) {
    if (video.frames[i].face) signals.push_back(signalsOf(video.frames[i], i));
  }
  return signals;
}

// NaN when any value is: a measure that could not be taken is no vote among the others, and a
// NaN among the values would break the ordering nth_element relies on.
double median(std::vector<double> values) {
  if (values.empty() || std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) return kNaN;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  return values[middle];
}

template <typename Get>
double medianOf(const std::vector<FaceSignals>& signals, Get get) {
  std::vector<double> values;
  for (const auto& s : signals) values.push_back(get(s));
  return median(values);
}

// The face at rest: the median over the video, as blinks, turns and the open mouth are brief.
// The size is taken over the first second only, as the subject may stay nearer for long.
FaceSignals restOf(const std::vector<FaceSignals>& signals) {
  FaceSignals rest;
  if (signals.empty()) return rest;
  rest.eyes = medianOf(signals, [](const FaceSignals& s) { return s.eyes; });
  rest.mouth = medianOf(signals, [](const FaceSignals& s) { return s.mouth; });
  rest.yaw = medianOf(signals, [](const FaceSignals& s) { return s.yaw; });
  rest.pitch = medianOf(signals, [](const FaceSignals& s) { return s.pitch; });
  rest.chin = medianOf(signals, [](const FaceSignals& s) { return s.chin; });
  rest.gap = medianOf(signals, [](const FaceSignals& s) { return s.gap; });
  std::vector<FaceSignals> start;
  for (const auto& s : signals) {
    if (s.ms <= signals.front().ms + 1000) start.push_back(s);
  }
  rest.width = medianOf(start, [](const FaceSignals& s) { return s.width; });
  rest.height = medianOf(start, [](const FaceSignals& s) { return s.height; });
  return rest;
}

// ---------------------------------------------------------------------------------------------
// Continuity

double faceShareOf(const SessionVideo& video) {
  if (video.frames.empty()) return 0;
  const auto faces = std::count_if(video.frames.begin(), video.frames.end(), [](const auto& f) { return f.face; });
  return static_cast<double>(faces) / static_cast<double>(video.frames.size());
}

int64_t longestGapOf(const SessionVideo& video) {
  int64_t longest = 0;
  for (size_t i = 1; i < video.frames.size(); ++i) {
    longest = std::max(longest, video.frames[i].ms - video.frames[i - 1].ms);
  }
  return longest;
}

// The longest time the picture stood still: from the frame a still run repeats to its last frame.
int64_t longestFrozenOf(const SessionVideo& video, double stillChange) {
  int64_t longest = 0;
  size_t runStart = 0;  // the frame the current still run repeats
  for (size_t i = 1; i < video.frames.size(); ++i) {
    if (video.frames[i].change >= stillChange) {
      runStart = i;
      continue;
    }
    longest = std::max(longest, video.frames[i].ms - video.frames[runStart].ms);
  }
  return longest;
}

int64_t markEndOf(const SessionTimeline& timeline, size_t mark) {
  return mark + 1 < timeline.marks.size() ? timeline.marks[mark + 1].ms : timeline.flashEndMs;
}

std::string seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms) / 1000);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Colours under the flash

using Vec3 = std::array<double, 3>;

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The colour with its brightness taken out: each channel's share of the sum, less a third.
Vec3 chromaticity(const Vec3& rgb) {
  const double sum = rgb[0] + rgb[1] + rgb[2];
  if (sum < 1e-6) return {0, 0, 0};
  return {rgb[0] / sum - 1.0 / 3, rgb[1] / sum - 1.0 / 3, rgb[2] / sum - 1.0 / 3};
}

// Angle of a chromaticity around the grey axis: red 0, yellow 60, green 120 ... magenta 300.
double hueOf(const Vec3& chroma) {
  const double degrees = std::atan2(std::sqrt(3.0) * (chroma[1] - chroma[2]), 2 * chroma[0] - chroma[1] - chroma[2]) *
                         180 / std::numbers::pi;
  return degrees < 0 ? degrees + 360 : degrees;
}

Vec3 screenRgb(char digit) {
  const ScreenColour c = screenColourOf(digit - '0');
  return {double(c.r), double(c.g), double(c.b)};
}

bool chromatic(char digit) { return digit >= '3' && digit <= '8'; }

// The chromatic palette colour nearest in hue.
char nearestHue(double hue) {
  char nearest = '3';
  double best = 360;
  for (char digit = '3'; digit <= '8'; ++digit) {
    const double apart = std::fabs(std::remainder(hue - hueOf(chromaticity(screenRgb(digit))), 360.0));
    if (apart < best) best = apart, nearest = digit;
  }
  return nearest;
}

// The patches' mean colours over one mark's settled part.
using SideSums = std::array<std::array<double, kSideSteps>, kSideLines>;

struct MarkColours {
  char colour = '0';
  bool measured = false;  // a face was seen while it showed
  Vec3 front{}, background{};
  SideSums sides{};  // the side profiles' mean brightness
};

std::vector<MarkColours> markColoursOf(const SessionVideo& video, const SessionTimeline& timeline,
                                       const VideoRule& rule) {
  std::vector<MarkColours> marks;
  for (size_t m = 0; m < timeline.marks.size(); ++m) {
    const int64_t from = timeline.marks[m].ms + rule.settleMs, to = markEndOf(timeline, m);
    MarkColours mark;
    mark.colour = timeline.marks[m].colour;
    int faces = 0, frames = 0;
    for (const auto& f : video.frames) {
      if (f.ms < from || f.ms >= to) continue;
      ++frames;
      for (int c = 0; c < 3; ++c) mark.background[c] += f.background[c];
      if (!f.face) continue;
      ++faces;
      for (int c = 0; c < 3; ++c) mark.front[c] += f.front[c];
      for (int line = 0; line < kSideLines; ++line) {
        for (int step = 0; step < kSideSteps; ++step) mark.sides[line][step] += f.sides[line][step];
      }
    }
    mark.measured = faces > 0;
    for (int c = 0; c < 3; ++c) {
      mark.background[c] /= std::max(frames, 1);
      mark.front[c] /= std::max(faces, 1);
    }
    for (auto& line : mark.sides) {
      for (double& value : line) value /= std::max(faces, 1);
    }
    marks.push_back(mark);
  }
  return marks;
}

// The colour of the light on a surface at each mark: its colour divided channel by channel by
// its colour under the grey marks (black, grey, white), which takes the surface's own colour
// out; then its chromaticity.
std::vector<Vec3> lightChromaticities(const std::vector<MarkColours>& marks, Vec3 MarkColours::*patch) {
  Vec3 reference{};
  int greys = 0;
  const bool anyGrey = std::any_of(marks.begin(), marks.end(), [](const auto& m) { return !chromatic(m.colour); });
  for (const auto& m : marks) {
    if (anyGrey && chromatic(m.colour)) continue;
    for (int c = 0; c < 3; ++c) reference[c] += (m.*patch)[c];
    ++greys;
  }
  std::vector<Vec3> light;
  for (const auto& m : marks) {
    Vec3 ratio{};
    for (int c = 0; c < 3; ++c) ratio[c] = (m.*patch)[c] / std::max(reference[c] / std::max(greys, 1), 1.0);
    light.push_back(chromaticity(ratio));
  }
  return light;
}

std::vector<Vec3> centred(std::vector<Vec3> values) {
  Vec3 mean{};
  for (const auto& v : values) {
    for (int c = 0; c < 3; ++c) mean[c] += v[c] / static_cast<double>(values.size());
  }
  for (auto& v : values) v = v - mean;
  return values;
}

struct ColourFollowing {
  bool measurable = false;
  double correlation = kNaN;
  double gain = kNaN;
  double hueMatches = kNaN;
  double background = kNaN;  // the background's gain over the face's
};

// How the face's and the background's light follow the screen's chromaticity over the flash.
ColourFollowing colourFollowingOf(const std::vector<MarkColours>& all) {
  std::vector<MarkColours> marks;
  std::copy_if(all.begin(), all.end(), std::back_inserter(marks), [](const auto& m) { return m.measured; });
  ColourFollowing following;
  if (marks.size() < 3 || 3 * marks.size() < 2 * all.size()) return following;
  std::vector<Vec3> screen;
  for (const auto& m : marks) screen.push_back(chromaticity(screenRgb(m.colour)));
  const std::vector<Vec3> faceLight = lightChromaticities(marks, &MarkColours::front);
  const std::vector<Vec3> shown = centred(screen);
  const std::vector<Vec3> face = centred(faceLight);
  const std::vector<Vec3> back = centred(lightChromaticities(marks, &MarkColours::background));
  double shownSquares = 0, faceSquares = 0, faceAlong = 0, backAlong = 0;
  for (size_t m = 0; m < marks.size(); ++m) {
    shownSquares += dot(shown[m], shown[m]);
    faceSquares += dot(face[m], face[m]);
    faceAlong += dot(face[m], shown[m]);
    backAlong += dot(back[m], shown[m]);
  }
  if (shownSquares < 1e-6) return following;  // nothing but greys shown
  following.measurable = true;
  following.correlation = faceAlong / std::sqrt(shownSquares * std::max(faceSquares, 1e-18));
  following.gain = faceAlong / shownSquares;
  following.background = faceAlong > 0 ? backAlong / faceAlong : kNaN;
  int chromaticMarks = 0, matches = 0;
  for (size_t m = 0; m < marks.size(); ++m) {
    if (!chromatic(marks[m].colour)) continue;
    ++chromaticMarks;
    matches += nearestHue(hueOf(faceLight[m])) == marks[m].colour;
  }
  if (chromaticMarks > 0) following.hueMatches = static_cast<double>(matches) / chromaticMarks;
  return following;
}

// The timeline with its flash moved by `shiftMs`, at the same pace.
SessionTimeline shiftedFlash(const SessionTimeline& timeline, int64_t shiftMs) {
  SessionTimeline moved = timeline;
  for (FlashMark& mark : moved.marks) mark.ms += shiftMs;
  moved.flashEndMs += shiftMs;
  return moved;
}

// How the face's light follows this session's colours were the flash `shiftMs` away from its
// marks; NaN when too few colours are seen on the face there.
double followingAt(const SessionVideo& video, const SessionTimeline& timeline, int64_t shiftMs, const VideoRule& rule) {
  return colourFollowingOf(markColoursOf(video, shiftedFlash(timeline, shiftMs), rule)).correlation;
}

struct FlashPlace {
  int64_t shiftMs = 0;
  double following = kNaN;
};

// Where the frames show this session's flash best: every place the whole flash fits in the
// video, 20 ms apart, found from the frames alone (the marks give only the flash's pace).
FlashPlace bestFlashPlace(const SessionVideo& video, const SessionTimeline& timeline, const VideoRule& rule) {
  FlashPlace best;
  if (timeline.marks.empty() || video.frames.empty()) return best;
  constexpr int64_t kStepMs = 20;
  const int64_t earliest = video.frames.front().ms - timeline.marks.front().ms;
  const int64_t latest = video.frames.back().ms - timeline.flashEndMs;
  for (int64_t shift = earliest; shift <= latest; shift += kStepMs) {
    const double following = followingAt(video, timeline, shift, rule);
    if (!std::isnan(following) && !(following <= best.following)) best = {shift, following};
  }
  return best;
}

// Where the face's light ends along a side line: the first place past the cheek (t 0.55) where
// it falls below half the cheek's (t 0.3 to 0.55) and stays there at the next step.
constexpr double kCheekFrom = 0.3, kCheekTo = 0.55;
constexpr double kLightEnd = 0.5;
// Near the end (0.10 to 0.04 before it) a head's sides have turned well away from the screen;
// further in (0.40 to 0.20 before it) hardly. A print keeps its light to its edge but for the
// blur of the picture and the fit, whichever way it is lit.
constexpr double kNearFrom = 0.10, kNearTo = 0.04, kInFrom = 0.40, kInTo = 0.20;

using Profile = std::array<double, kSideSteps>;

double profileAt(const Profile& profile, double t) {
  const double at = std::clamp(t / kSideStep, 0.0, kSideSteps - 1.0);
  const int below = std::min(static_cast<int>(at), kSideSteps - 2);
  return profile[below] + (profile[below + 1] - profile[below]) * (at - below);
}

// Mean of `readings` evenly spaced readings from `from` to `to`.
double profileMean(const Profile& profile, double from, double to, int readings) {
  double sum = 0;
  for (int i = 0; i < readings; ++i) sum += profileAt(profile, from + (to - from) * i / (readings - 1));
  return sum / readings;
}

// Where along the line (t) the light ends; the line's far end when it never does (a picture
// lit all over).
double lightEndOf(const Profile& gain, double cheek) {
  const double end = kLightEnd * cheek;
  for (int step = static_cast<int>(std::lround(kCheekTo / kSideStep)) + 1; step < kSideSteps; ++step) {
    const bool staysDark = step + 1 == kSideSteps || gain[step + 1] < end;
    if (!(gain[step] < end && staysDark)) continue;
    const double fall = gain[step - 1] - gain[step];
    return (step - 1 + (fall > 0 ? std::clamp((gain[step - 1] - end) / fall, 0.0, 1.0) : 0)) * kSideStep;
  }
  return (kSideSteps - 1) * kSideStep;
}

// The light just before the line's light ends over the light further in; nothing when the
// cheek is not lit as the front is or its light ends too near the face's middle.
std::optional<double> edgeFalloffOf(const Profile& gain, double frontGain) {
  const double cheek = profileMean(gain, kCheekFrom, kCheekTo, 6);
  if (!(cheek >= kLightEnd * frontGain)) return std::nullopt;
  const double end = lightEndOf(gain, cheek);
  if (end - kInFrom < kCheekFrom) return std::nullopt;
  const double in = profileMean(gain, end - kInFrom, end - kInTo, 5);
  if (!(in >= kLightEnd * frontGain)) return std::nullopt;
  return profileMean(gain, end - kNearFrom, end - kNearTo, 3) / in;
}

double brightness(const Vec3& rgb) { return (rgb[0] + rgb[1] + rgb[2]) / 3; }

// Mean brightening from the black marks to the bright ones of the front patch and of every
// side profile's steps.
struct FlashGain {
  double front = kNaN;
  std::array<Profile, kSideLines> sides{};
};

FlashGain flashGainOf(const std::vector<MarkColours>& marks) {
  FlashGain black{0, {}}, bright{0, {}};
  int blacks = 0, brights = 0;
  for (const auto& m : marks) {
    if (!m.measured || !(m.colour == '0' || m.colour == '2' || chromatic(m.colour))) continue;
    FlashGain& sums = m.colour == '0' ? black : bright;
    (m.colour == '0' ? blacks : brights) += 1;
    sums.front += brightness(m.front);
    for (int line = 0; line < kSideLines; ++line) {
      for (int step = 0; step < kSideSteps; ++step) sums.sides[line][step] += m.sides[line][step];
    }
  }
  FlashGain gain;
  if (blacks == 0 || brights == 0) return gain;
  gain.front = bright.front / brights - black.front / blacks;
  for (int line = 0; line < kSideLines; ++line) {
    for (int step = 0; step < kSideSteps; ++step) {
      gain.sides[line][step] = bright.sides[line][step] / brights - black.sides[line][step] / blacks;
    }
  }
  return gain;
}

// How much of their light the face's sides keep just before the face's light ends: the median
// over the side lines where it could be read.
double sidesLitOf(const std::vector<MarkColours>& marks, double minFrontGain) {
  const FlashGain gain = flashGainOf(marks);
  if (!(gain.front >= minFrontGain)) return kNaN;
  std::vector<double> lit;
  for (const Profile& line : gain.sides) {
    if (const auto falloff = edgeFalloffOf(line, gain.front)) lit.push_back(*falloff);
  }
  if (2 * lit.size() < kSideLines) return kNaN;
  std::sort(lit.begin(), lit.end());
  const size_t half = lit.size() / 2;
  return lit.size() % 2 ? lit[half] : (lit[half - 1] + lit[half]) / 2;
}

// ---------------------------------------------------------------------------------------------
// Parallax: how far a frame's landmarks are from any image of a flat or bent print of the
// reference frame's.

using Vec2 = std::array<double, 2>;

// The landmarks that move with the head alone: the contour above the jaw, brows, nose and eye
// corners. Lids, lips and the jaw's contour change with blinks and an open mouth, which is no
// depth.
constexpr std::array<int, 31> kRigidPoints = {0,  1,  2,  3,  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                              25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 39, 42, 45};

std::vector<Vec2> rigidPoints(const Points& p, bool transposed) {
  std::vector<Vec2> points;
  for (int i : kRigidPoints) points.push_back(transposed ? Vec2{p[i].y, p[i].x} : Vec2{p[i].x, p[i].y});
  return points;
}

// Least-squares affine map between two point sets: its linear part.
struct AffineFit {
  double a = 1, b = 0, d = 0, e = 1;  // x' = a x + b y, y' = d x + e y, about the centroids
};

AffineFit fitAffine(const std::vector<Vec2>& from, const std::vector<Vec2>& to) {
  const double n = static_cast<double>(from.size());
  Vec2 cf{}, ct{};
  for (size_t i = 0; i < from.size(); ++i) {
    for (int k = 0; k < 2; ++k) cf[k] += from[i][k] / n, ct[k] += to[i][k] / n;
  }
  double uu = 0, uv = 0, vv = 0, ux = 0, vx = 0, uy = 0, vy = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    const double u = from[i][0] - cf[0], v = from[i][1] - cf[1];
    const double x = to[i][0] - ct[0], y = to[i][1] - ct[1];
    uu += u * u, uv += u * v, vv += v * v;
    ux += u * x, vx += v * x, uy += u * y, vy += v * y;
  }
  AffineFit fit;
  const double det = uu * vv - uv * uv;
  if (std::fabs(det) < 1e-12) return fit;
  fit.a = (vv * ux - uv * vx) / det, fit.b = (uu * vx - uv * ux) / det;
  fit.d = (vv * uy - uv * vy) / det, fit.e = (uu * vy - uv * uy) / det;
  return fit;
}

// The largest factor the map stretches by: the face's scale in the frame, unshortened by the turn.
double largestStretch(const AffineFit& f) {
  const double p = f.a * f.a + f.d * f.d, q = f.a * f.b + f.d * f.e, r = f.b * f.b + f.e * f.e;
  return std::sqrt((p + r) / 2 + std::sqrt((p - r) * (p - r) / 4 + q * q));
}

// Solves the n x n system in place (the solution left in `rhs`) by Gaussian elimination with
// partial pivoting; false when it is singular.
bool solveInPlace(std::vector<double>& matrix, std::vector<double>& rhs, size_t n) {
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < n; ++row) {
      if (std::fabs(matrix[row * n + col]) > std::fabs(matrix[pivot * n + col])) pivot = row;
    }
    if (std::fabs(matrix[pivot * n + col]) < 1e-12) return false;
    for (size_t k = 0; k < n; ++k) std::swap(matrix[col * n + k], matrix[pivot * n + k]);
    std::swap(rhs[col], rhs[pivot]);
    for (size_t row = col + 1; row < n; ++row) {
      const double factor = matrix[row * n + col] / matrix[col * n + col];
      for (size_t k = col; k < n; ++k) matrix[row * n + k] -= factor * matrix[col * n + k];
      rhs[row] -= factor * rhs[col];
    }
  }
  for (size_t col = n; col-- > 0;) {
    for (size_t k = col + 1; k < n; ++k) rhs[col] -= matrix[col * n + k] * rhs[k];
    rhs[col] /= matrix[col * n + col];
  }
  return true;
}

// A reference point lifted into space: (x, y, 1) on a flat print, (x, y, depth, 1) on a bent one.
using Lifted = std::array<double, 4>;
constexpr double kUnfit = std::numeric_limits<double>::infinity();

// RMS distance of the frame's points from the best camera picture of the lifted points:
// x' = (p1 . L) / (p3 . L), y' = (p2 . L) / (p3 . L), with p3's constant fixed at 1 (for a
// flat print this is the homography a turned photograph undergoes). Linear least squares on
// the cross-multiplied equations, reweighted by the denominators so that the fit settles on
// the distances in the picture rather than the algebraic error.
double cameraResidual(const std::vector<Lifted>& lifted, size_t terms, const std::vector<Vec2>& frame) {
  const size_t unknowns = 3 * terms - 1;
  std::vector<double> weights(frame.size(), 1.0);
  double rms = kUnfit;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> normal(unknowns * unknowns, 0.0), rhs(unknowns, 0.0);
    for (size_t i = 0; i < frame.size(); ++i) {
      for (size_t axis = 0; axis < 2; ++axis) {
        std::array<double, 11> row{};
        for (size_t t = 0; t < terms; ++t) row[axis * terms + t] = lifted[i][t];
        for (size_t t = 0; t + 1 < terms; ++t) row[2 * terms + t] = -frame[i][axis] * lifted[i][t];
        const double w2 = weights[i] * weights[i];
        for (size_t r = 0; r < unknowns; ++r) {
          rhs[r] += w2 * row[r] * frame[i][axis];
          for (size_t c = 0; c < unknowns; ++c) normal[r * unknowns + c] += w2 * row[r] * row[c];
        }
      }
    }
    if (!solveInPlace(normal, rhs, unknowns)) return kUnfit;
    double squares = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
      double x = 0, y = 0, den = 1;
      for (size_t t = 0; t < terms; ++t) x += rhs[t] * lifted[i][t], y += rhs[terms + t] * lifted[i][t];
      for (size_t t = 0; t + 1 < terms; ++t) den += rhs[2 * terms + t] * lifted[i][t];
      if (den < 1e-3) return kUnfit;  // a point behind the camera: no picture of a print
      squares += std::pow(x / den - frame[i][0], 2) + std::pow(y / den - frame[i][1], 2);
      weights[i] = 1 / den;
    }
    rms = std::sqrt(squares / static_cast<double>(frame.size()));
  }
  return rms;
}

double flatPrintResidual(const std::vector<Vec2>& reference, const std::vector<Vec2>& frame) {
  std::vector<Lifted> lifted;
  for (const auto& p : reference) lifted.push_back({p[0], p[1], 1, 0});
  return cameraResidual(lifted, 3, frame);
}

// A print bent around an axis along y at x = `axis`: seen from in front, a point's depth is
// the circle's height over its x (zero at the axis, negative towards the rim).
double bentPrintResidual(const std::vector<Vec2>& reference, const std::vector<Vec2>& frame, double axis,
                         double radius) {
  std::vector<Lifted> lifted;
  for (const auto& p : reference) {
    const double off = p[0] - axis;
    lifted.push_back({p[0], p[1], std::sqrt(std::max(radius * radius - off * off, 0.0)) - radius, 1});
  }
  return cameraResidual(lifted, 4, frame);
}

// The best bent print: a grid over the axis's place and the radius (points in inter-ocular
// distances about the face's centre), then refined around the best grid point.
double bestBentPrintResidual(const std::vector<Vec2>& reference, const std::vector<Vec2>& frame) {
  double bestAxis = 0, bestRadius = 1, best = kUnfit;
  for (double radius : {0.7, 1.0, 1.4, 2.0, 3.0, 4.5, 7.0}) {
    for (double axis = -0.6; axis <= 0.61; axis += 0.2) {
      const double r = bentPrintResidual(reference, frame, axis, radius);
      if (r < best) best = r, bestAxis = axis, bestRadius = radius;
    }
  }
  double axisStep = 0.1, radiusStep = 0.25 * bestRadius;
  for (int round = 0; round < 30 && axisStep > 1e-3; ++round) {
    bool improved = false;
    for (const auto& [axis, radius] : {std::pair{bestAxis - axisStep, bestRadius}, {bestAxis + axisStep, bestRadius},
                                       {bestAxis, bestRadius - radiusStep}, {bestAxis, bestRadius + radiusStep}}) {
      if (radius < 0.3) continue;
      const double r = bentPrintResidual(reference, frame, axis, radius);
      if (r < best) best = r, bestAxis = axis, bestRadius = radius, improved = true;
    }
    if (!improved) axisStep /= 2, radiusStep /= 2;
  }
  return best;
}

// Points about their centroid, divided by `unit`.
std::vector<Vec2> normalised(std::vector<Vec2> points, double unit) {
  Vec2 centre{};
  for (const auto& p : points) centre = {centre[0] + p[0], centre[1] + p[1]};
  const double n = static_cast<double>(points.size());
  for (auto& p : points) p = {(p[0] - centre[0] / n) / unit, (p[1] - centre[1] / n) / unit};
  return points;
}

// The frame's landmarks against the best picture of a flat print and of prints bent around a
// vertical and a horizontal axis, in inter-ocular distances at the frame's scale.
double printResidual(const Points& reference, const Points& frame) {
  // A fit of points that are not numbers ends in NaN, which std::min would pass over for the
  // other fits' infinity (no print fits): an unmeasured frame would look like depth.
  auto finite = [](const Points& points) {
    return std::all_of(kRigidPoints.begin(), kRigidPoints.end(),
                       [&](int i) { return std::isfinite(points[i].x) && std::isfinite(points[i].y); });
  };
  if (!finite(reference) || !finite(frame)) return kNaN;
  const double iod = std::max(interOcular(reference), 1e-9);
  const double frameScale =
      std::max(iod * largestStretch(fitAffine(rigidPoints(reference, false), rigidPoints(frame, false))), 1e-9);
  double best = kUnfit;
  for (bool transposed : {false, true}) {
    const std::vector<Vec2> from = normalised(rigidPoints(reference, transposed), iod);
    const std::vector<Vec2> to = normalised(rigidPoints(frame, transposed), frameScale);
    if (!transposed) best = std::min(best, flatPrintResidual(from, to));
    best = std::min(best, bestBentPrintResidual(from, to));
  }
  return best;
}

// The face frame closest to the face's resting yaw and pitch.
std::optional<size_t> frontalFrame(const std::vector<FaceSignals>& signals) {
  if (signals.empty()) return std::nullopt;
  const FaceSignals rest = restOf(signals);
  auto offRest = [&](const FaceSignals& s) { return std::fabs(s.yaw - rest.yaw) + std::fabs(s.pitch - rest.pitch); };
  return std::min_element(signals.begin(), signals.end(),
                          [&](const auto& a, const auto& b) { return offRest(a) < offRest(b); })
      ->frame;
}

// The closed-mouth frames of the second before the mouth opens are the jaw's baseline.
constexpr int64_t kJawBaselineMs = 1000;
constexpr double kClosedMouthShare = 0.25;

// The widest frames taken, their median residual used: one badly fitted frame is not depth.
constexpr size_t kWidestFrames = 3;

// The residual at the widest turn (or nod): the median over the widest frames, ranked by the
// nose's swing from its rest, that swing at least `minSwing` (the action's own threshold, so
// the frames are those that showed the action); NaN when the head never turns that far.
double parallaxOf(const SessionVideo& video, const std::vector<FaceSignals>& signals, bool nod, double minSwing) {
  const auto reference = frontalFrame(signals);
  if (!reference) return kNaN;
  const Points& ref = video.frames[*reference].points;
  const FaceSignals rest = restOf(signals);
  std::vector<std::pair<double, size_t>> turns;
  for (const auto& s : signals) turns.emplace_back(std::fabs(nod ? s.pitch - rest.pitch : s.yaw - rest.yaw), s.frame);
  // A swing that could not be measured makes the residual unmeasured too (and a NaN would break
  // the sort's ordering).
  if (std::any_of(turns.begin(), turns.end(), [](const auto& turn) { return std::isnan(turn.first); })) return kNaN;
  std::sort(turns.rbegin(), turns.rend());
  std::vector<double> residuals;
  for (size_t i = 0; i < std::min(kWidestFrames, turns.size()) && turns[i].first >= minSwing; ++i) {
    residuals.push_back(printResidual(ref, video.frames[turns[i].second].points));
  }
  return median(residuals);
}

// ---------------------------------------------------------------------------------------------
// Actions

std::optional<std::vector<int>> actionDigits(int64_t actions) {
  if (actions < 1 || actions > 9999) return std::nullopt;
  std::vector<int> digits;
  for (char c : std::to_string(actions)) {
    if (c < '1' || c > '6') return std::nullopt;
    digits.push_back(c - '0');
  }
  return digits;
}

bool listHas(int64_t actions, int action) {
  const auto digits = actionDigits(actions);
  return digits && std::find(digits->begin(), digits->end(), action) != digits->end();
}

const char* actionName(int action) {
  static const char* const names[] = {"", "change of distance", "blink", "head shake", "nod", "mouth opening",
                                      "colour flash"};
  return names[action];
}

template <typename Seen>
std::optional<int64_t> firstFrameFrom(const std::vector<FaceSignals>& signals, int64_t from, Seen seen) {
  for (const auto& s : signals) {
    if (s.ms >= from && seen(s)) return s.ms;
  }
  return std::nullopt;
}

// A swing both ways: when the second side is first reached after `from`.
template <typename Offset>
std::optional<int64_t> swingFrom(const std::vector<FaceSignals>& signals, int64_t from, double threshold,
                                 Offset offset) {
  const auto one = firstFrameFrom(signals, from, [&](const FaceSignals& s) { return offset(s) >= threshold; });
  const auto other = firstFrameFrom(signals, from, [&](const FaceSignals& s) { return offset(s) <= -threshold; });
  // One side is enough, as for the session's own detectors: a person turns one way and back.
  if (!one || !other) return one ? one : other;
  return std::min(*one, *other);
}

struct ActionContext {
  const std::vector<FaceSignals>& signals;
  FaceSignals rest;
  const SessionTimeline& timeline;
  const VideoRule& rule;
};

// When `action` is first seen at or after `from`.
std::optional<int64_t> firstSeen(const ActionContext& c, int action, int64_t from) {
  const VideoRule& rule = c.rule;
  const FaceSignals& rest = c.rest;
  switch (action) {
    case 1:
      return firstFrameFrom(c.signals, from, [&](const FaceSignals& s) {
        const double wider = s.width / rest.width - 1, taller = s.height / rest.height - 1;
        return (wider >= rule.distanceChange && taller >= rule.distanceChange) ||
               (wider <= -rule.distanceChange && taller <= -rule.distanceChange);
      });
    case 2:
      return firstFrameFrom(c.signals, from,
                            [&](const FaceSignals& s) { return s.eyes < rule.blinkEyeRatio * rest.eyes; });
    case 3:
      return swingFrom(c.signals, from, rule.shakeYaw, [&](const FaceSignals& s) { return s.yaw - rest.yaw; });
    case 4:
      return swingFrom(c.signals, from, rule.nodPitch, [&](const FaceSignals& s) { return s.pitch - rest.pitch; });
    case 5:
      return firstFrameFrom(c.signals, from,
                            [&](const FaceSignals& s) { return s.mouth > rest.mouth + rule.mouthOpening; });
    case 6:
      if (c.timeline.marks.empty() || c.timeline.marks.front().ms < from) return std::nullopt;
      return c.timeline.marks.front().ms;
  }
  return std::nullopt;
}

// The face just before the mouth first opens wide: the median of the closed-mouth frames in the
// second before. The chin's place moves with the head's pose and distance over a session, so
// the opening is measured against the face of that moment, not the session's median.
FaceSignals faceBeforeOpening(const std::vector<FaceSignals>& signals, const FaceSignals& rest, double openAt,
                              double closedBelow) {
  auto opened = std::find_if(signals.begin(), signals.end(),
                             [&](const FaceSignals& s) { return s.mouth - rest.mouth >= openAt; });
  if (opened == signals.end()) return rest;
  std::vector<FaceSignals> before;
  for (auto it = signals.begin(); it != opened; ++it) {
    if (opened->ms - it->ms <= kJawBaselineMs && it->mouth - rest.mouth < closedBelow) before.push_back(*it);
  }
  if (before.empty()) return rest;
  FaceSignals baseline = rest;
  baseline.chin = medianOf(before, [](const FaceSignals& s) { return s.chin; });
  baseline.gap = medianOf(before, [](const FaceSignals& s) { return s.gap; });
  return baseline;
}

// Chin drop over inner-lip opening across the frames with the mouth widest open, against the
// face just before it opened; NaN when the mouth never opens.
double jawFollowingOf(const std::vector<FaceSignals>& signals, const FaceSignals& rest, const VideoRule& rule) {
  double widest = 0;
  for (const auto& s : signals) widest = std::max(widest, s.mouth - rest.mouth);
  if (widest <= rule.mouthOpening) return kNaN;
  const double openAt = rule.openMouthShare * widest;
  const FaceSignals before = faceBeforeOpening(signals, rest, openAt, kClosedMouthShare * widest);
  double chinDrop = 0, opening = 0;
  for (const auto& s : signals) {
    if (s.mouth - rest.mouth < openAt) continue;
    chinDrop += s.chin - before.chin;
    opening += s.gap - before.gap;
  }
  return opening > 0 ? chinDrop / opening : kNaN;
}

}  // namespace

std::vector<std::string> checkContinuity(const SessionVideo& video, const SessionTimeline& timeline,
                                         const VideoRule& rule) {
  const auto& frames = video.frames;
  if (frames.empty()) return {"continuity: the video has no frames"};
  std::vector<std::string> reasons;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].ms <= frames[i - 1].ms) {
      reasons.push_back("continuity: the frames' times go back or repeat at " + seconds(frames[i].ms));
      break;
    }
  }
  if (const int64_t gap = longestGapOf(video); gap > rule.maxGapMs) {
    reasons.push_back("continuity: " + seconds(gap) + " pass between two frames (frames were cut)");
  }
  if (const int64_t frozen = longestFrozenOf(video, rule.frozenChange); frozen > rule.maxFrozenMs) {
    reasons.push_back("continuity: the picture stands still for " + seconds(frozen) + " (a still picture)");
  }
  const int64_t first = frames.front().ms, last = frames.back().ms;
  if (first > rule.edgeToleranceMs) reasons.push_back("continuity: the video starts " + seconds(first) + " late");
  if (last < timeline.sessionEndMs - rule.edgeToleranceMs) {
    reasons.push_back("continuity: the video ends " + seconds(timeline.sessionEndMs - last) +
                      " before the session passed");
  }
  for (size_t m = 0; m < timeline.marks.size(); ++m) {
    if (timeline.marks[m].ms < first || markEndOf(timeline, m) > last) {
      reasons.push_back("continuity: the flash at " + seconds(timeline.marks[m].ms) + " lies outside the video");
      break;
    }
  }
  if (std::any_of(frames.begin(), frames.end(), [](const auto& f) { return std::isnan(f.change); })) {
    reasons.push_back("continuity: a frame's change from the one before could not be measured");
  }
  if (const double share = faceShareOf(video); !(share >= rule.minFaceShare)) {
    reasons.push_back("continuity: a face is in only " + std::to_string(std::lround(100 * share)) +
                      "% of the frames");
  }
  return reasons;
}

std::vector<std::string> checkFlashTimeline(const SessionVideo& video, const SessionTimeline& timeline,
                                            const VideoRule& rule) {
  if (timeline.marks.empty()) return {"flash: the video carries no colour flash"};
  for (size_t m = 0; m < timeline.marks.size(); ++m) {
    const int64_t shown = markEndOf(timeline, m) - timeline.marks[m].ms;
    if (shown < rule.flashColourMs - rule.flashEarlyMs || shown > rule.flashColourMs + rule.flashLateMs) {
      return {"flash: the colours do not change at the screen's pace of one every " +
              std::to_string(rule.flashColourMs) + " ms"};
    }
  }
  const FlashPlace best = bestFlashPlace(video, timeline, rule);
  if (std::isnan(best.following)) return {"flash: the frames show this session's flash nowhere"};
  const double atMarks = followingAt(video, timeline, 0, rule);
  if (std::llabs(best.shiftMs) > rule.flashPlaceToleranceMs && !(atMarks >= best.following - rule.flashPlaceMargin)) {
    return {"flash: the frames show this session's flash elsewhere than its timeline says"};
  }
  return {};
}

std::vector<std::string> checkColourFollowing(const SessionVideo& video, const SessionTimeline& timeline,
                                              const VideoRule& rule) {
  if (timeline.marks.empty()) return {};
  const ColourFollowing f = colourFollowingOf(markColoursOf(video, timeline, rule));
  if (!f.measurable) return {"colour: too few of the flash colours are seen on the face"};
  std::vector<std::string> reasons;
  const bool faceFollows = f.correlation >= rule.minColourFollowing && f.gain >= rule.minColourGain;
  if (!faceFollows) {
    reasons.push_back("colour: the face does not follow this session's colours");
  } else if (!(f.hueMatches >= rule.minHueMatchShare)) {
    reasons.push_back("colour: the face takes on other hues than this session's (another session's flash)");
  }
  // The background's share is NaN also when the face follows nothing: that is said above.
  if (f.background >= rule.maxBackgroundFollowing || (std::isnan(f.background) && faceFollows)) {
    reasons.push_back("colour: the background follows the flash as the face does (a tinted picture or a screen)");
  }
  return reasons;
}

std::vector<std::string> checkParallax(const SessionVideo& video, int64_t actions, const VideoRule& rule) {
  const std::vector<FaceSignals> signals = faceSignals(video);
  std::vector<std::string> reasons;
  for (int action : {3, 4}) {
    if (!listHas(actions, action)) continue;
    const double residual = parallaxOf(video, signals, action == 4, action == 4 ? rule.nodPitch : rule.shakeYaw);
    if (std::isnan(residual)) {
      // A print's nose keeps its place between the contour's ends however the print is turned.
      reasons.push_back(std::string("parallax: the nose never swings against the face's outline as a ") +
                        (action == 4 ? "nodding" : "turning") + " head's does");
    } else if (!(residual >= rule.minParallax)) {
      reasons.push_back("parallax: the landmarks move as a flat or bent print's do");
    }
  }
  return reasons;
}

std::vector<std::string> checkActions(const SessionVideo& video, const SessionTimeline& timeline, int64_t actions,
                                      const VideoRule& rule) {
  const auto digits = actionDigits(actions);
  if (!digits) return {"actions: " + std::to_string(actions) + " is no action list"};
  const std::vector<FaceSignals> signals = faceSignals(video);
  const ActionContext context{signals, restOf(signals), timeline, rule};
  std::vector<std::string> reasons;
  bool inOrder = true;
  int64_t from = kLongAgo;
  for (int action : *digits) {
    if (const auto seen = firstSeen(context, action, from)) {
      from = *seen;
    } else if (firstSeen(context, action, kLongAgo)) {
      inOrder = false;
    } else {
      reasons.push_back(std::string("actions: no ") + actionName(action) + " is seen");
    }
  }
  if (!inOrder) reasons.push_back("actions: the actions come in another order than asked");
  if (listHas(actions, 5) && firstSeen(context, 5, kLongAgo)) {
    const double jaw = jawFollowingOf(signals, context.rest, rule);
    if (std::isnan(jaw)) {
      reasons.push_back("actions: the chin's movement with the open mouth could not be measured");
    } else if (jaw < rule.minJawFollowing) {
      reasons.push_back("actions: the mouth opens but the chin stays where it was, as a mask's printed chin does");
    }
  }
  return reasons;
}

std::vector<std::string> checkFlashRelief(const SessionVideo& video, const SessionTimeline& timeline,
                                          const VideoRule& rule) {
  if (timeline.marks.empty()) return {};
  const double sidesLit = sidesLitOf(markColoursOf(video, timeline, rule), rule.minFlashLight);
  if (std::isnan(sidesLit)) return {"relief: the flash does not light the face measurably"};
  if (!(sidesLit <= rule.maxSidesLight)) {
    return {"relief: the flash lights the face's sides as much as its front, as it does a flat print"};
  }
  return {};
}

std::vector<std::string> judgeSessionVideo(const SessionVideo& video, const SessionTimeline& timeline,
                                           int64_t actions, const VideoRule& rule) {
  std::vector<std::string> reasons = checkContinuity(video, timeline, rule);
  auto add = [&](std::vector<std::string> more) { reasons.insert(reasons.end(), more.begin(), more.end()); };
  add(checkFlashTimeline(video, timeline, rule));
  add(checkColourFollowing(video, timeline, rule));
  add(checkParallax(video, actions, rule));
  add(checkActions(video, timeline, actions, rule));
  add(checkFlashRelief(video, timeline, rule));
  if (rule.judgeCaptureSigns) add(checkCaptureSigns(video, rule));
  return reasons;
}

VideoMeasures measureSessionVideo(const SessionVideo& video, const SessionTimeline& timeline, int64_t actions,
                                  const VideoRule& rule) {
  VideoMeasures m{};
  m.faceShare = faceShareOf(video);
  m.longestGapMs = static_cast<double>(longestGapOf(video));
  m.longestFrozenMs = static_cast<double>(longestFrozenOf(video, rule.frozenChange));
  const std::vector<MarkColours> marks = markColoursOf(video, timeline, rule);
  const ColourFollowing following = colourFollowingOf(marks);
  m.colourFollowing = following.correlation;
  m.colourGain = following.gain;
  m.hueMatches = following.hueMatches;
  m.backgroundFollowing = following.background;
  m.sidesLit = sidesLitOf(marks, rule.minFlashLight);
  const std::vector<FaceSignals> signals = faceSignals(video);
  m.parallax = kNaN;
  for (int action : {3, 4}) {
    if (!listHas(actions, action)) continue;
    const double residual = parallaxOf(video, signals, action == 4, action == 4 ? rule.nodPitch : rule.shakeYaw);
    m.parallax = std::isnan(m.parallax) ? residual : std::min(m.parallax, residual);
  }
  m.jawFollowing = listHas(actions, 5) ? jawFollowingOf(signals, restOf(signals), rule) : kNaN;
  const FlashPlace place = bestFlashPlace(video, timeline, rule);
  m.flashShiftMs = std::isnan(place.following) ? kNaN : static_cast<double>(place.shiftMs);
  m.grain = grainOfVideo(video);
  m.repeatedShare = repeatedShareOf(video, rule.frozenChange);
  return m;
}

std::vector<double> parallaxSeries(const SessionVideo& video) {
  const std::vector<FaceSignals> signals = faceSignals(video);
  std::vector<double> series(video.frames.size(), kNaN);
  const auto reference = frontalFrame(signals);
  if (!reference) return series;
  for (const auto& s : signals) {
    series[s.frame] = printResidual(video.frames[*reference].points, video.frames[s.frame].points);
  }
  return series;
}
