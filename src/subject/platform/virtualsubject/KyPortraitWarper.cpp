#include "platform/virtualsubject/KyPortraitWarper.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// Depth of the head at its centre, in units of its half-width, and the nose standing out of it.
constexpr double kHeadDepth = 0.9;
constexpr double kNoseDepth = 0.45;
// Outline points follow the head half-way, so the background bends smoothly around it.
constexpr double kOutlineFollow = 0.5;
// How far the outer lip contour follows the inner one when the lips press together.
constexpr double kLipThinning = 0.5;
// The interior grid's spacing, in face widths.
constexpr double kDenseSpacing = 1.0 / 11;
// A held picture is this many face widths from the camera: its turns foreshorten in perspective.
constexpr double kPictureDistance = 3;
// A bent print curves around a cylinder a little wider than the head.
constexpr double kPrintBendRadius = 1.2;
// The dark of an open mouth, BGR.
constexpr uint8_t kCavity[3] = {28, 22, 38};
// How dark the seam of fully pressed lips is, as a share of the cavity's dark.
constexpr double kSeamDarkness = 0.9;
// Around a held picture: a plain mid grey.
constexpr uint8_t kBackground = 128;
// The jaw contour points that drop with the lower lip: the chin and its sides.
constexpr int kChinFirst = 5, kChinLast = 11;
// A surface takes the screen's light by the cosine between its normal and the way to the
// screen. On the head's ellipsoid even the front of the face (nose bridge, the cheeks beside
// it) leans a little away, yet takes a flash as fully as a print held square: cosines from
// this one up get the tint's full strength, smaller ones their proportional share.
constexpr double kFullyLitFacing = 0.8;

uint8_t toByte(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

void movePointTowards(KyPoint& point, const KyPoint& target, double amount) {
  point.x += (target.x - point.x) * amount;
  point.y += (target.y - point.y) * amount;
}

bool insidePolygon(const std::vector<KyPoint>& polygon, const KyPoint& p) {
  bool inside = false;  // even-odd crossings of a ray to the right
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const KyPoint &a = polygon[i], &b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

std::vector<KyPoint> pick(const std::vector<KyPoint>& points, std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<KyPoint> picked;
  for (auto [first, last] : ranges) {
    for (int i = first; first <= last ? i <= last : i >= last; i += first <= last ? 1 : -1) picked.push_back(points[i]);
  }
  return picked;
}

// The thin-plate spline's radial basis, r^2 log r, from the squared distance.
double splineBasis(double squared) { return squared > 0 ? 0.5 * squared * std::log(squared) : 0; }

// Inverts a square row-major matrix in place (Gauss-Jordan with partial pivoting); false when singular.
bool invert(std::vector<double>& m, size_t n) {
  std::vector<double> inverse(n * n, 0);
  for (size_t i = 0; i < n; ++i) inverse[i * n + i] = 1;
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < n; ++row) {
      if (std::abs(m[row * n + col]) > std::abs(m[pivot * n + col])) pivot = row;
    }
    if (std::abs(m[pivot * n + col]) < 1e-12) return false;
    for (size_t k = 0; k < n; ++k) {
      std::swap(m[col * n + k], m[pivot * n + k]);
      std::swap(inverse[col * n + k], inverse[pivot * n + k]);
    }
    const double scale = 1 / m[col * n + col];
    for (size_t k = 0; k < n; ++k) m[col * n + k] *= scale, inverse[col * n + k] *= scale;
    for (size_t row = 0; row < n; ++row) {
      const double factor = m[row * n + col];
      if (row == col || factor == 0) continue;
      for (size_t k = 0; k < n; ++k) {
        m[row * n + k] -= factor * m[col * n + k];
        inverse[row * n + k] -= factor * inverse[col * n + k];
      }
    }
  }
  m = std::move(inverse);
  return true;
}

// Per-channel colour tables for one frame (B, G, R): the identity, or a pull towards a tint.
struct ChannelTables {
  uint8_t table[3][256];

  static ChannelTables towards(const KySubjectPose& pose) {
    return towards(pose.tintR, pose.tintG, pose.tintB, pose.tintStrength);
  }
  static ChannelTables towards(double r, double g, double b, double amount) {
    const double tint[3] = {b * 255, g * 255, r * 255};
    const double strength = std::clamp(amount, 0.0, 1.0);
    ChannelTables tables{};
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 256; ++c) tables.table[k][c] = toByte(c + (tint[k] - c) * strength);
    }
    return tables;
  }
  void apply(uint8_t* pixel) const {
    for (int k = 0; k < 3; ++k) pixel[k] = table[k][pixel[k]];
  }
};

// The tint a face takes from the screen, pixel by pixel: a pull towards the screen's colour
// by the pose's strength times the share of its light the pixel receives (0..1).
class ShadedTint {
 public:
  explicit ShadedTint(const KySubjectPose& pose)
      : tint_{toByte(pose.tintB * 255), toByte(pose.tintG * 255), toByte(pose.tintR * 255)},
        strength_(std::clamp(pose.tintStrength, 0.0, 1.0)) {}

  void apply(uint8_t* pixel, double light) const {
    // In 8-bit fixed point: the pixel loop stays integer but for this one product.
    const auto amount = static_cast<int32_t>(strength_ * light * 256 + 0.5);
    for (int k = 0; k < 3; ++k) {
      pixel[k] = static_cast<uint8_t>(pixel[k] + (((tint_[k] - pixel[k]) * amount + 128) >> 8));
    }
  }

 private:
  int32_t tint_[3];
  double strength_;
};

// How much of the screen's light reaches a point of the portrait's surface once the pose has
// turned it. The screen sits beside the camera, so its light comes along the line of sight;
// rather than turning every normal, the way to the screen is turned back into the portrait's
// frame once. A head is an ellipsoid (no nose: its sides matter here, not its middle), a bent
// print a vertical cylinder, a flat print or mask a plane facing the camera.
class ScreenLight {
 public:
  enum class Surface { Plane, Cylinder, Head };
  struct Shape {
    Surface surface = Surface::Plane;
    double centreX = 0, centreY = 0;
    double radiusX = 1, radiusY = 1, depth = 1;  // depth: the ellipsoid's, in units of radiusX
  };

  ScreenLight(const Shape& shape, const KySubjectPose& pose) : shape_(shape) {
    // The camera's axis through the pose's turn (yaw, then pitch) undone; roll leaves it alone.
    const double yaw = pose.yawDegrees * kDegree, pitch = pose.pitchDegrees * kDegree;
    toScreen_ = {-std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
    planeLight_ = lightFacing(toScreen_[2]);
  }

  // The share (0..1) of the tint's strength at portrait position (x, y).
  double at(double x, double y) const {
    switch (shape_.surface) {
      case Surface::Plane: return planeLight_;
      case Surface::Cylinder: {
        const double u = std::clamp((x - shape_.centreX) / shape_.radiusX, -1.0, 1.0);
        return lightFacing(u * toScreen_[0] + std::sqrt(1 - u * u) * toScreen_[2]);
      }
      case Surface::Head: break;
    }
    // The gradient of the ellipsoid (u, v, w on the unit sphere), in units of 1 / radiusX.
    const double u = (x - shape_.centreX) / shape_.radiusX, v = (y - shape_.centreY) / shape_.radiusY;
    const double w = std::sqrt(std::max(0.0, 1 - u * u - v * v));
    const double nx = u, ny = v * shape_.radiusX / shape_.radiusY, nz = w / shape_.depth;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    return lightFacing((nx * toScreen_[0] + ny * toScreen_[1] + nz * toScreen_[2]) / length);
  }

 private:
  static double lightFacing(double cosine) { return std::clamp(cosine / kFullyLitFacing, 0.0, 1.0); }

  Shape shape_;
  std::array<double, 3> toScreen_{};
  double planeLight_ = 1;
};

// The surface the screen lights in a pose: the print's plane, the bent print's cylinder, or the
// head around the face (centre and radii in the portrait's pixels).
ScreenLight::Shape litSurface(const KySubjectPose& pose, double centreX, double centreY, double radiusX,
                              double radiusY) {
  if (pose.flatPicture || pose.paperMask) return {};
  if (pose.bentPrint) {
    return {ScreenLight::Surface::Cylinder, centreX, centreY, radiusX * kPrintBendRadius, radiusY, 1};
  }
  return {ScreenLight::Surface::Head, centreX, centreY, radiusX, radiusY, kHeadDepth};
}

// Bilinear sampling of a BGRA image in 8-bit fixed point, edges clamped.
class Sampler {
 public:
  explicit Sampler(const KyImage& image)
      : data_(image.data()), stride_(image.bytesPerRow), maxX_(image.width - 1.001), maxY_(image.height - 1.001) {}

  void sample(double x, double y, uint8_t* out) const {
    const auto fixedX = static_cast<int32_t>(std::clamp(x, 0.0, maxX_) * 256);
    const auto fixedY = static_cast<int32_t>(std::clamp(y, 0.0, maxY_) * 256);
    const int32_t fx = fixedX & 255, fy = fixedY & 255;
    const uint8_t* top = data_ + static_cast<size_t>(fixedY >> 8) * stride_ + static_cast<size_t>(fixedX >> 8) * 4;
    const uint8_t* bottom = top + stride_;
    for (int k = 0; k < 3; ++k) {
      const int32_t upper = top[k] * (256 - fx) + top[k + 4] * fx;
      const int32_t lower = bottom[k] * (256 - fx) + bottom[k + 4] * fx;
      out[k] = static_cast<uint8_t>((upper * (256 - fy) + lower * fy + 32768) >> 16);
    }
  }

 private:
  const uint8_t* data_;
  size_t stride_;
  double maxX_, maxY_;
};

// Calls span(y, firstX, lastX) for each row of pixel centres inside triangle d0 d1 d2 (its
// edges included), clipped to the frame; w0, w1, w2 at x are c + a * x.
struct Barycentric {
  double a[3], c[3];
};

template <typename Span>
void forEachSpan(const KyPoint& d0, const KyPoint& d1, const KyPoint& d2, int32_t width, int32_t height,
                 Span&& span) {
  const double area = (d1.x - d0.x) * (d2.y - d0.y) - (d1.y - d0.y) * (d2.x - d0.x);
  if (std::abs(area) < 1e-6) return;
  const int32_t left = std::max(0, static_cast<int32_t>(std::floor(std::min({d0.x, d1.x, d2.x}))));
  const int32_t right = std::min(width - 1, static_cast<int32_t>(std::ceil(std::max({d0.x, d1.x, d2.x}))));
  const int32_t top = std::max(0, static_cast<int32_t>(std::floor(std::min({d0.y, d1.y, d2.y}))));
  const int32_t bottom = std::min(height - 1, static_cast<int32_t>(std::ceil(std::max({d0.y, d1.y, d2.y}))));
  constexpr double kEdge = -1e-6;
  for (int32_t y = top; y <= bottom; ++y) {
    Barycentric w;
    w.a[1] = (d2.y - d0.y) / area;
    w.c[1] = (-d0.x * (d2.y - d0.y) - (y - d0.y) * (d2.x - d0.x)) / area;
    w.a[2] = -(d1.y - d0.y) / area;
    w.c[2] = ((d1.x - d0.x) * (y - d0.y) + (d1.y - d0.y) * d0.x) / area;
    w.a[0] = -w.a[1] - w.a[2];
    w.c[0] = 1 - w.c[1] - w.c[2];
    double lower = left, upper = right;
    bool empty = false;
    for (int i = 0; i < 3; ++i) {
      if (w.a[i] > 1e-12) {
        lower = std::max(lower, (kEdge - w.c[i]) / w.a[i]);
      } else if (w.a[i] < -1e-12) {
        upper = std::min(upper, (kEdge - w.c[i]) / w.a[i]);
      } else if (w.c[i] < kEdge) {
        empty = true;
      }
    }
    if (empty || lower > upper) continue;
    const auto firstX = static_cast<int32_t>(std::ceil(lower)), lastX = static_cast<int32_t>(std::floor(upper));
    if (firstX <= lastX) span(y, firstX, lastX, w);
  }
}

// Standard normal samples x 256, drawn once: per pixel, random bits pick one, so noise needs
// no floating point in the pixel loop.
const std::array<int16_t, 4096>& normalSamples() {
  static const std::array<int16_t, 4096> samples = [] {
    std::array<int16_t, 4096> table{};
    std::mt19937 random(1);
    std::normal_distribution<double> normal(0, 1);
    for (int16_t& sample : table) sample = static_cast<int16_t>(std::lround(std::clamp(normal(random), -6.0, 6.0) * 256));
    return table;
  }();
  return samples;
}

// Grey sensor noise, normal with the given deviation, the same on the three channels.
void addNoise(std::vector<uint8_t>& out, double deviation, uint64_t seed) {
  const std::array<int16_t, 4096>& samples = normalSamples();
  const auto scale = static_cast<int32_t>(std::lround(deviation * 256));
  uint64_t state = seed, bits = 0;
  int bitsLeft = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    if (bitsLeft < 12) {
      state += 0x9E3779B97F4A7C15ull;  // splitmix64
      bits = state;
      bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
      bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
      bits ^= bits >> 31;
      bitsLeft = 64;
    }
    const int32_t n = (samples[bits & 4095] * scale + (1 << 15)) >> 16;
    bits >>= 12;
    bitsLeft -= 12;
    for (size_t k = 0; k < 3; ++k) out[i + k] = static_cast<uint8_t>(std::clamp(out[i + k] + n, 0, 255));
  }
}

}  // namespace

KyPortraitWarper::KyPortraitWarper(KyPortrait portrait) : portrait_(std::move(portrait)) { buildMesh(); }

void KyPortraitWarper::buildMesh() {
  const LandmarkList& marks = portrait_.landmarks;
  points_ = marks;
  kinds_.assign(points_.size(), Kind::Face);
  double minX = marks[0].x, maxX = minX, browY = marks[19].y, chinY = marks[8].y;
  for (const KyPoint& p : marks) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
  for (size_t i = 17; i <= 26; ++i) browY = std::min(browY, marks[i].y);
  const double width = maxX - minX;
  const double foreheadTop = browY - 0.38 * width;
  head_ = {(minX + maxX) / 2, (foreheadTop + chinY) / 2, width / 2, (chinY - foreheadTop) / 2};

  // Two rows of forehead points above the brows.
  for (double lift : {0.18, 0.38}) {
    for (size_t i = 17; i <= 26; i += 3) points_.push_back({marks[i].x, marks[i].y - lift * width});
  }
  kinds_.resize(points_.size(), Kind::Face);
  for (size_t i = 0; i < points_.size(); ++i) anchors_.push_back(i);
  addDenseGrid(kDenseSpacing * width);
  // The head outline: an ellipse around face and forehead.
  for (int i = 0; i < 20; ++i) {
    const double angle = 2 * std::numbers::pi * i / 20;
    points_.push_back({head_.centreX + 1.35 * head_.radiusX * std::cos(angle),
                       head_.centreY + 1.25 * head_.radiusY * std::sin(angle)});
  }
  kinds_.resize(points_.size(), Kind::Outline);
  // The frame's border, fixed.
  const double w = portrait_.image.width - 1, h = portrait_.image.height - 1;
  for (int i = 0; i <= 4; ++i) {
    points_.push_back({w * i / 4, 0});
    points_.push_back({w * i / 4, h});
  }
  for (int i = 1; i < 5; ++i) {
    points_.push_back({0, h * i / 5});
    points_.push_back({w, h * i / 5});
  }
  kinds_.resize(points_.size(), Kind::Border);
  for (KyPoint& p : points_) {
    p.x = std::clamp(p.x, 0.0, w);
    p.y = std::clamp(p.y, 0.0, h);
  }
  depths_.resize(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) depths_[i] = depthOf(i);
  buildDenseWeights();
  triangles_ = kyDelaunayTriangulate(points_);
}

// Grid points inside the jaw line and forehead, away from the landmarks, the eyes and the lips
// (their own triangles carry the eyelids and the mouth).
void KyPortraitWarper::addDenseGrid(double spacing) {
  const std::vector<KyPoint> face = pick(points_, {{0, 16}, {75, 72}});
  const std::vector<KyPoint> eyes[2] = {pick(points_, {{36, 41}}), pick(points_, {{42, 47}})};
  const std::vector<KyPoint> lips = pick(points_, {{48, 59}});
  double minX = face[0].x, maxX = minX, minY = face[0].y, maxY = minY;
  for (const KyPoint& p : face) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  const size_t existing = points_.size();
  denseBegin_ = existing;
  for (double y = minY + spacing / 2; y < maxY; y += spacing) {
    for (double x = minX + spacing / 2; x < maxX; x += spacing) {
      const KyPoint p{x, y};
      if (!insidePolygon(face, p) || insidePolygon(eyes[0], p) || insidePolygon(eyes[1], p) ||
          insidePolygon(lips, p)) {
        continue;
      }
      const bool crowded = std::any_of(points_.begin(), points_.begin() + static_cast<long>(existing), [&](const KyPoint& q) {
        return std::hypot(q.x - p.x, q.y - p.y) < 0.45 * spacing;
      });
      if (!crowded) points_.push_back(p);
    }
  }
  denseCount_ = points_.size() - existing;
  kinds_.resize(points_.size(), Kind::Dense);
}

// A thin-plate spline through the anchors: a grid point's displacement is a fixed linear mix of
// the anchors' displacements, so the mix is worked out once here.
void KyPortraitWarper::buildDenseWeights() {
  const size_t n = anchors_.size(), size = n + 3;
  std::vector<double> system(size * size, 0);
  for (size_t i = 0; i < n; ++i) {
    const KyPoint& a = points_[anchors_[i]];
    for (size_t j = 0; j < n; ++j) {
      const KyPoint& b = points_[anchors_[j]];
      system[i * size + j] = splineBasis((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    }
    system[i * size + i] += 1e-6;  // keeps coinciding landmarks solvable
    const double affine[3] = {1, a.x, a.y};
    for (size_t k = 0; k < 3; ++k) system[i * size + n + k] = system[(n + k) * size + i] = affine[k];
  }
  if (!invert(system, size)) {
    denseWeights_.assign(denseCount_ * n, 0);  // the grid then stays put; never seen with 68 real landmarks
    return;
  }
  denseWeights_.assign(denseCount_ * n, 0);
  std::vector<double> basis(size);
  for (size_t d = 0; d < denseCount_; ++d) {
    const KyPoint& p = points_[denseBegin_ + d];
    for (size_t j = 0; j < n; ++j) {
      const KyPoint& a = points_[anchors_[j]];
      basis[j] = splineBasis((p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y));
    }
    basis[n] = 1, basis[n + 1] = p.x, basis[n + 2] = p.y;
    for (size_t j = 0; j < n; ++j) {
      double weight = 0;
      for (size_t k = 0; k < size; ++k) weight += basis[k] * system[k * size + j];
      denseWeights_[d * n + j] = weight;
    }
  }
}

double KyPortraitWarper::depthOf(size_t index) const {
  if (kinds_[index] != Kind::Face) return 0;
  const double u = (points_[index].x - head_.centreX) / head_.radiusX;
  const double v = (points_[index].y - head_.centreY) / head_.radiusY;
  double depth = kHeadDepth * head_.radiusX * std::sqrt(std::max(0.0, 1 - u * u - v * v));
  if (index >= 27 && index <= 35) {
    // The bridge rises towards the tip (30); the nostrils stand out a little less.
    const double rise = index <= 30 ? 0.4 + 0.2 * static_cast<double>(index - 27) : 0.6;
    depth += kNoseDepth * head_.radiusX * rise;
  }
  return depth;
}

// Draws each eye's lids apart across the eye's own axis (the line between its corners), the
// upper lid by `share` of the eye's width and the lower one by a third of that.
void KyPortraitWarper::widenEyes(std::vector<KyPoint>& points, double share) const {
  for (int corner : {36, 42}) {
    const KyPoint &inner = points_[corner], &outer = points_[corner + 3];
    const double ex = outer.x - inner.x, ey = outer.y - inner.y, width = std::hypot(ex, ey);
    if (width <= 0) continue;
    // The eye's upward normal in the frame (y grows downwards).
    const double upX = ey / width, upY = -ex / width;
    const double sign = upY < 0 ? 1 : -1;
    for (int lid : {corner + 1, corner + 2}) {
      points[lid].x += sign * upX * share * width, points[lid].y += sign * upY * share * width;
    }
    for (int lid : {corner + 4, corner + 5}) {
      points[lid].x -= sign * upX * share * width / 3, points[lid].y -= sign * upY * share * width / 3;
    }
  }
}

// Draws the brows (17-21 and 22-26) towards the face's middle line through the nose bridge,
// the inner ends by `share` of their distance from it, the outer ends not at all.
void KyPortraitWarper::drawBrows(std::vector<KyPoint>& points, double share) const {
  const double middle = (points_[27].x + points_[28].x) / 2;
  for (int i = 17; i <= 26; ++i) {
    const double towardsInner = i <= 21 ? (i - 17) / 4.0 : (26 - i) / 4.0;
    points[i].x += (middle - points_[i].x) * share * towardsInner;
  }
}

// The mesh with the eyelids and lips moved, before the head moves.
std::vector<KyPoint> KyPortraitWarper::expressionPoints(const KySubjectPose& pose) const {
  std::vector<KyPoint> points = points_;
  if (pose.eyesWidened > 0) widenEyes(points, pose.eyesWidened);
  if (pose.browsDrawn > 0) drawBrows(points, pose.browsDrawn);
  const double closed = std::clamp(pose.eyesClosed, 0.0, 1.0);
  // Upper lids (37, 38 and 43, 44) come down onto the lower lids (41, 40 and 47, 46).
  const std::vector<KyPoint> open = points;
  for (auto [upper, lower] : {std::pair{37, 41}, {38, 40}, {43, 47}, {44, 46}}) {
    movePointTowards(points[upper], open[lower], closed);
  }
  const double pressed = std::clamp(pose.lipsClosed, 0.0, 1.0);
  for (auto [upper, lower] : {std::pair{61, 67}, {62, 66}, {63, 65}}) {
    const KyPoint middle{(points_[upper].x + points_[lower].x) / 2, (points_[upper].y + points_[lower].y) / 2};
    movePointTowards(points[upper], middle, pressed);
    movePointTowards(points[lower], middle, pressed);
  }
  // Pressed lips also thin: the outer contour follows the inner one part of the way.
  for (auto [outer, inner] : {std::pair{50, 61}, {51, 62}, {52, 63}, {56, 65}, {57, 66}, {58, 67}}) {
    points[outer].y += (points[inner].y - points_[inner].y) * kLipThinning;
  }
  const double gap = std::max(0.0, pose.mouthOpen);
  for (int i : {55, 56, 57, 58, 59, 65, 66, 67}) points[i].y += gap;
  // The jaw drops with the lower lip, most at the chin.
  for (int i = kChinFirst; i <= kChinLast; ++i) points[i].y += gap * (1 - std::abs(i - 8) / 4.0);
  return points;
}

void KyPortraitWarper::followLandmarksSmoothly(std::vector<KyPoint>& posed) const {
  const size_t n = anchors_.size();
  for (size_t d = 0; d < denseCount_; ++d) {
    const double* weights = denseWeights_.data() + d * n;
    double dx = 0, dy = 0;
    for (size_t j = 0; j < n; ++j) {
      dx += weights[j] * (posed[anchors_[j]].x - points_[anchors_[j]].x);
      dy += weights[j] * (posed[anchors_[j]].y - points_[anchors_[j]].y);
    }
    posed[denseBegin_ + d] = {points_[denseBegin_ + d].x + dx, points_[denseBegin_ + d].y + dy};
  }
}

// The picture plane turned (yaw, then pitch, then roll about the head's centre), seen in
// perspective from kPictureDistance face widths, scaled and shifted.
KyPortraitWarper::Homography KyPortraitWarper::pictureHomography(const KySubjectPose& pose) const {
  const double yaw = pose.yawDegrees * kDegree, pitch = pose.pitchDegrees * kDegree, roll = pose.rollDegrees * kDegree;
  auto turn = [&](double x, double y) {
    const double x1 = x * std::cos(yaw), z1 = -x * std::sin(yaw);
    const double y2 = y * std::cos(pitch) + z1 * std::sin(pitch), z2 = -y * std::sin(pitch) + z1 * std::cos(pitch);
    return std::array<double, 3>{x1 * std::cos(roll) - y2 * std::sin(roll), x1 * std::sin(roll) + y2 * std::cos(roll),
                                 z2};
  };
  const std::array<double, 3> ex = turn(1, 0), ey = turn(0, 1);
  const double cx = head_.centreX, cy = head_.centreY, f = kPictureDistance * 2 * head_.radiusX;
  // Turned point P = (x - cx) ex + (y - cy) ey, as rows over (x, y, 1).
  auto row = [&](int k) { return std::array<double, 3>{ex[k], ey[k], -cx * ex[k] - cy * ey[k]}; };
  const auto px = row(0), py = row(1), pz = row(2);
  // Nearer points (positive z) look larger: w = f - z.
  const std::array<double, 3> w{-pz[0], -pz[1], f - pz[2]};
  Homography h{};
  for (int k = 0; k < 3; ++k) {
    h[k] = pose.scale * f * px[k] + (cx + pose.jitterX) * w[k];
    h[3 + k] = pose.scale * f * py[k] + (cy + pose.jitterY) * w[k];
    h[6 + k] = w[k];
  }
  return h;
}

std::vector<KyPoint> KyPortraitWarper::posedPoints(const KySubjectPose& pose) const {
  if (pose.paperMask) return maskPoints(pose);
  if (pose.bentPrint) return bentPrintPoints(pose);
  if (pose.flatPicture) {
    const Homography h = pictureHomography(pose);
    std::vector<KyPoint> points = points_;
    for (KyPoint& p : points) {
      const double w = h[6] * p.x + h[7] * p.y + h[8];
      p = {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
    }
    return points;
  }
  std::vector<KyPoint> points = expressionPoints(pose);
  const double yaw = pose.yawDegrees * kDegree, pitch = pose.pitchDegrees * kDegree, roll = pose.rollDegrees * kDegree;
  const double pivotDepth = kHeadDepth * head_.radiusX * 0.5;
  for (size_t i = 0; i < points.size(); ++i) {
    if (kinds_[i] == Kind::Border || kinds_[i] == Kind::Dense) continue;
    const double x0 = points[i].x - head_.centreX, y0 = points[i].y - head_.centreY, z0 = depths_[i] - pivotDepth;
    // Turn about the vertical axis, then nod about the horizontal one, then tilt in the picture.
    const double x1 = x0 * std::cos(yaw) + z0 * std::sin(yaw), z1 = -x0 * std::sin(yaw) + z0 * std::cos(yaw);
    // Positive pitch nods down: what stands out of the face (the nose) moves down the frame.
    const double y2 = y0 * std::cos(pitch) + z1 * std::sin(pitch);
    const double x3 = x1 * std::cos(roll) - y2 * std::sin(roll), y3 = x1 * std::sin(roll) + y2 * std::cos(roll);
    const double posedX = head_.centreX + pose.jitterX + pose.scale * x3;
    const double posedY = head_.centreY + pose.jitterY + pose.scale * y3;
    double follow = kinds_[i] == Kind::Outline ? kOutlineFollow : 1;
    points[i].x += (posedX - points[i].x) * follow;
    points[i].y += (posedY - points[i].y) * follow;
  }
  followLandmarksSmoothly(points);
  return points;
}

// The mask's plane carries every point but the frame border; the holes' edges (eyelids, lips)
// move with the face behind before the plane moves them.
std::vector<KyPoint> KyPortraitWarper::maskPoints(const KySubjectPose& pose) const {
  std::vector<KyPoint> points = expressionPoints(pose);
  // The chin is printed: when the mouth opens behind its hole the face's jaw drops unseen.
  for (int i = kChinFirst; i <= kChinLast; ++i) points[i] = points_[i];
  const Homography h = pictureHomography(pose);
  for (size_t i = 0; i < points.size(); ++i) {
    if (kinds_[i] == Kind::Border) continue;
    KyPoint& p = points[i];
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    p = {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
  }
  return points;
}

// Every point but the frame border on a vertical cylinder through the head's width, turned
// about the same pivot as a head, without the head's nose or the rounding from top to bottom.
std::vector<KyPoint> KyPortraitWarper::bentPrintPoints(const KySubjectPose& pose) const {
  std::vector<KyPoint> points = expressionPoints(pose);  // the print's face, as the pose leaves it
  const double yaw = pose.yawDegrees * kDegree, pitch = pose.pitchDegrees * kDegree, roll = pose.rollDegrees * kDegree;
  const double radius = head_.radiusX * kPrintBendRadius;
  const double pivotDepth = kHeadDepth * head_.radiusX * 0.5;
  for (size_t i = 0; i < points.size(); ++i) {
    if (kinds_[i] == Kind::Border) continue;
    const double x0 = points[i].x - head_.centreX, y0 = points[i].y - head_.centreY;
    const double u = std::clamp(x0 / radius, -1.0, 1.0);
    const double z0 = radius * std::sqrt(1 - u * u) - pivotDepth;
    const double x1 = x0 * std::cos(yaw) + z0 * std::sin(yaw), z1 = -x0 * std::sin(yaw) + z0 * std::cos(yaw);
    const double y2 = y0 * std::cos(pitch) + z1 * std::sin(pitch);
    const double x3 = x1 * std::cos(roll) - y2 * std::sin(roll), y3 = x1 * std::sin(roll) + y2 * std::cos(roll);
    points[i] = {head_.centreX + pose.jitterX + pose.scale * x3, head_.centreY + pose.jitterY + pose.scale * y3};
  }
  return points;
}

bool KyPortraitWarper::isFaceTriangle(const KyTriangle& triangle) const {
  return std::all_of(triangle.begin(), triangle.end(),
                     [&](int i) { return kinds_[i] == Kind::Face || kinds_[i] == Kind::Dense; });
}

// Backward warp: each posed triangle takes its pixels from the same triangle in the portrait.
void KyPortraitWarper::warpMesh(const std::vector<KyPoint>& posed, const KySubjectPose& pose,
                                std::vector<uint8_t>& out) const {
  const KyImage& source = portrait_.image;
  const int32_t width = source.width, height = source.height;
  const Sampler sampler(source);
  const bool faceTint = pose.tintStrength > 0 && !pose.wholeFrameTint;
  const ShadedTint tint(pose);
  const ScreenLight light(litSurface(pose, head_.centreX, head_.centreY, head_.radiusX, head_.radiusY), pose);
  for (const KyTriangle& t : triangles_) {
    const KyPoint &d0 = posed[t[0]], &d1 = posed[t[1]], &d2 = posed[t[2]];
    const KyPoint &s0 = points_[t[0]], &s1 = points_[t[1]], &s2 = points_[t[2]];
    const bool tinted = faceTint && isFaceTriangle(t);
    const bool unmoved = d0.x == s0.x && d0.y == s0.y && d1.x == s1.x && d1.y == s1.y && d2.x == s2.x && d2.y == s2.y;
    if (unmoved && !tinted) continue;  // the copied portrait already shows it
    forEachSpan(d0, d1, d2, width, height, [&](int32_t y, int32_t firstX, int32_t lastX, const Barycentric& w) {
      // Source position as a linear function of x along the row.
      auto at = [&](double x, double s0v, double s1v, double s2v) {
        return (w.c[0] + w.a[0] * x) * s0v + (w.c[1] + w.a[1] * x) * s1v + (w.c[2] + w.a[2] * x) * s2v;
      };
      const double stepX = w.a[0] * s0.x + w.a[1] * s1.x + w.a[2] * s2.x;
      const double stepY = w.a[0] * s0.y + w.a[1] * s1.y + w.a[2] * s2.y;
      double sx = at(firstX, s0.x, s1.x, s2.x), sy = at(firstX, s0.y, s1.y, s2.y);
      uint8_t* pixel = out.data() + (static_cast<size_t>(y) * width + firstX) * 4;
      for (int32_t x = firstX; x <= lastX; ++x, sx += stepX, sy += stepY, pixel += 4) {
        sampler.sample(sx, sy, pixel);
        if (tinted) tint.apply(pixel, light.at(sx, sy));
      }
    });
  }
}

// The portrait as photographed, on a plane moved by the pose; plain grey around it.
void KyPortraitWarper::renderFlatPicture(const KySubjectPose& pose, std::vector<uint8_t>& out) const {
  const KyImage& source = portrait_.image;
  const int32_t width = source.width, height = source.height;
  const Homography h = pictureHomography(pose);
  // The inverse (adjugate; its scale cancels in the division).
  const Homography inv{h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
                       h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
                       h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
  const double sign = (inv[6] * head_.centreX + inv[7] * head_.centreY + inv[8]) < 0 ? -1 : 1;
  const Sampler sampler(source);
  const bool pictureTint = pose.tintStrength > 0 && !pose.wholeFrameTint;
  // The print's plane takes the light evenly, by how far it has turned from the screen.
  const double planeLight = ScreenLight({}, pose).at(head_.centreX, head_.centreY);
  const ChannelTables tint =
      ChannelTables::towards(pose.tintR, pose.tintG, pose.tintB, pose.tintStrength * planeLight);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pixel = out.data() + static_cast<size_t>(y) * width * 4;
    // Homogeneous source coordinates step linearly along the row.
    double hu = sign * (inv[1] * y + inv[2]), hv = sign * (inv[4] * y + inv[5]), hw = sign * (inv[7] * y + inv[8]);
    for (int32_t x = 0; x < width; ++x, pixel += 4, hu += sign * inv[0], hv += sign * inv[3], hw += sign * inv[6]) {
      const double w = hw, u = hu / w, v = hv / w;
      if (w <= 0 || u < 0 || v < 0 || u > width - 1 || v > height - 1) {
        std::fill(pixel, pixel + 3, kBackground);
        continue;
      }
      sampler.sample(u, v, pixel);
      if (pictureTint) tint.apply(pixel);  // a print takes the light all over
    }
  }
}

// Where pressed lips meet they show a dark seam: a line about two pixels wide along the
// inner lip line, darker the more the lips press together.
void KyPortraitWarper::drawLipSeam(const std::vector<KyPoint>& posed, double pressed, std::vector<uint8_t>& out) const {
  const int32_t width = portrait_.image.width, height = portrait_.image.height;
  std::vector<KyPoint> seam{posed[60]};
  for (auto [upper, lower] : {std::pair{61, 67}, {62, 66}, {63, 65}}) {
    seam.push_back({(posed[upper].x + posed[lower].x) / 2, (posed[upper].y + posed[lower].y) / 2});
  }
  seam.push_back(posed[64]);
  const double darkness = kSeamDarkness * std::clamp(pressed, 0.0, 1.0);
  for (size_t i = 0; i + 1 < seam.size(); ++i) {
    const KyPoint &a = seam[i], &b = seam[i + 1];
    const double length2 = std::max(1e-9, (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    const int32_t x0 = std::max(0, int32_t(std::min(a.x, b.x)) - 2), x1 = std::min(width - 1, int32_t(std::max(a.x, b.x)) + 2);
    const int32_t y0 = std::max(0, int32_t(std::min(a.y, b.y)) - 2), y1 = std::min(height - 1, int32_t(std::max(a.y, b.y)) + 2);
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) {
        const double t = std::clamp(((x - a.x) * (b.x - a.x) + (y - a.y) * (b.y - a.y)) / length2, 0.0, 1.0);
        const double distance = std::hypot(x - (a.x + t * (b.x - a.x)), y - (a.y + t * (b.y - a.y)));
        if (distance > 1.5) continue;
        const double amount = darkness * (1 - distance / 1.5);
        uint8_t* pixel = out.data() + (static_cast<size_t>(y) * width + x) * 4;
        for (int k = 0; k < 3; ++k) pixel[k] = toByte(pixel[k] + (kCavity[k] - pixel[k]) * amount);
      }
    }
  }
}

// Darkens the inside of the posed inner lip line (points 60-67): the open mouth.
void KyPortraitWarper::fillMouthCavity(const std::vector<KyPoint>& posed, std::vector<uint8_t>& out) const {
  const int32_t width = portrait_.image.width, height = portrait_.image.height;
  const std::vector<KyPoint> mouth = pick(posed, {{60, 67}});
  double minX = mouth[0].x, maxX = minX, minY = mouth[0].y, maxY = minY;
  for (const KyPoint& p : mouth) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  for (int32_t y = std::max(0, int32_t(minY)); y <= std::min(height - 1, int32_t(maxY) + 1); ++y) {
    for (int32_t x = std::max(0, int32_t(minX)); x <= std::min(width - 1, int32_t(maxX) + 1); ++x) {
      if (insidePolygon(mouth, {double(x), double(y)})) {
        std::copy(kCavity, kCavity + 3, out.data() + (static_cast<size_t>(y) * width + x) * 4);
      }
    }
  }
}

KySampleBuffer KyPortraitWarper::render(const KySubjectPose& pose, uint64_t seed, int64_t timestampMs) const {
  const KyImage& source = portrait_.image;
  std::vector<uint8_t> out(source.pixels->begin(), source.pixels->end());
  if (pose.flatPicture) {
    renderFlatPicture(pose, out);
  } else {
    const std::vector<KyPoint> posed = posedPoints(pose);
    warpMesh(posed, pose, out);
    if (pose.mouthOpen > 0) {
      fillMouthCavity(posed, out);
    } else if (pose.lipsClosed > 0) {
      drawLipSeam(posed, pose.lipsClosed, out);
    }
  }
  if (pose.wholeFrameTint && pose.tintStrength > 0) {
    const ChannelTables tint = ChannelTables::towards(pose);
    for (size_t i = 0; i < out.size(); i += 4) tint.apply(out.data() + i);
  }
  if (pose.glareStrength > 0) {
    const ChannelTables glare = ChannelTables::towards(pose.glareR, pose.glareG, pose.glareB, pose.glareStrength);
    for (size_t i = 0; i < out.size(); i += 4) glare.apply(out.data() + i);
  }
  if (pose.noise > 0) addNoise(out, pose.noise, seed);
  KySampleBuffer frame;
  frame.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(out));
  frame.width = source.width;
  frame.height = source.height;
  frame.bytesPerRow = source.width * 4;
  frame.timestampMs = timestampMs;
  return frame;
}
