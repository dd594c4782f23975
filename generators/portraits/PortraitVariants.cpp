/*
 * Turns a photograph and its 68 landmarks into altered test pictures. kyPortraitVariants lists the
 * variant names. kyPortraitFaceOf gets the face rectangle and landmarks from KyLandmarkEngine.
 * kyMakePortraitVariant converts the photograph to a Canvas of doubles, dispatches on the name to
 * a relighting, rescale, backward warp, drawing or paste, and converts back to 8-bit RGB. Soft
 * masks built from landmark polygons control where tinting and beard colour apply.
 */
#include "PortraitVariants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

using Point = KyLandmarkPoint;

// An RGB picture of doubles, for the arithmetic of relighting, blending and warping.
struct Canvas {
  int32_t width = 0, height = 0;
  // Values can go out of range during the arithmetic. They are clamped only when imageOf converts
  // back to bytes.
  std::vector<double> rgb;  // row-major, three values a pixel, 0..255

  Canvas(int32_t w, int32_t h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
  // There is no bounds check, so callers keep x in [0, width) and y in [0, height).
  double* at(int32_t x, int32_t y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  const double* at(int32_t x, int32_t y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }

  // Bilinear, edges clamped.
  void sample(double x, double y, double* out) const {
    // The clamp to size − 1.001 keeps x0 + 1 and y0 + 1 inside the picture. For example, with
    // width 100, x ≤ 98.999 gives x0 = 98, and neighbour b is column 99.
    x = std::clamp(x, 0.0, width - 1.001), y = std::clamp(y, 0.0, height - 1.001);
    const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    const double fx = x - x0, fy = y - y0;
    const double *a = at(x0, y0), *b = at(x0 + 1, y0), *c = at(x0, y0 + 1), *d = at(x0 + 1, y0 + 1);
    // For example, fx = 0.25 and fy = 0 give 0.75 · a + 0.25 · b in each channel.
    for (int k = 0; k < 3; ++k) out[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
  }
};

Canvas canvasOf(const KyImage& image) {
  Canvas canvas(image.width, image.height);
  // BGRA is reordered to RGB, alpha is dropped, and Gray is copied into all three channels.
  const int32_t step = KyBytesPerPixel(image.format);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.row(y);
    for (int32_t x = 0; x < image.width; ++x, p += step) {
      double* out = canvas.at(x, y);
      switch (image.format) {
        case KyPixelFormat::BGRA: out[0] = p[2], out[1] = p[1], out[2] = p[0]; break;
        case KyPixelFormat::RGBA:
        case KyPixelFormat::RGB: out[0] = p[0], out[1] = p[1], out[2] = p[2]; break;
        case KyPixelFormat::Gray: out[0] = out[1] = out[2] = p[0]; break;
      }
    }
  }
  return canvas;
}

KyImage imageOf(const Canvas& canvas) {
  // Each value is rounded, then clamped. For example, 260.4 becomes 255, −3 becomes 0, and 127.5
  // becomes 128.
  auto pixels = std::make_shared<std::vector<uint8_t>>(canvas.rgb.size());
  std::transform(canvas.rgb.begin(), canvas.rgb.end(), pixels->begin(),
                 [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); });
  return KyImage{std::move(pixels), KyPixelFormat::RGB, canvas.width, canvas.height, canvas.width * 3};
}

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point midpoint(const Point& a, const Point& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
// first and last are both included. For example, 36..41 averages the six points of one eye.
Point centroid(const std::vector<Point>& marks, int first, int last) {
  Point sum;
  for (int i = first; i <= last; ++i) sum.x += marks[i].x, sum.y += marks[i].y;
  const double n = last - first + 1;
  return {sum.x / n, sum.y / n};
}

// ---- light -----------------------------------------------------------------------------

Canvas relit(Canvas canvas, const std::function<double(double)>& curve) {
  // The curve maps 0..1 to 0..1. For "dark", mid-grey 127.5 becomes 255 · 0.55 · 0.5^1.3 ≈ 57. For
  // "bright", it becomes 255 · (1 − 0.5^1.7) ≈ 176.
  for (double& v : canvas.rgb) v = 255 * curve(v / 255);
  return canvas;
}

// ---- size ------------------------------------------------------------------------------

// Scaled by `scale`, each output pixel the mean of the source over its footprint when shrinking.
Canvas rescaled(const Canvas& source, double scale) {
  // Each size is rounded and kept at least 1 pixel.
  const auto width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(source.width * scale)));
  const auto height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(source.height * scale)));
  Canvas out(width, height);
  // Shrinking by 0.25 averages 4 × 4 = 16 samples per output pixel. Enlarging takes one bilinear
  // sample.
  const int taps = scale < 1 ? static_cast<int>(std::ceil(1 / scale)) : 1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0}, one[3];
      for (int j = 0; j < taps; ++j) {
        for (int i = 0; i < taps; ++i) {
          // Each sub-sample centre is mapped back to source coordinates so that pixel centres line
          // up. For example, at scale 0.5 with 2 taps, output x = 0 samples source x = 0 and x =
          // 1.
          source.sample((x + (i + 0.5) / taps) / scale - 0.5, (y + (j + 0.5) / taps) / scale - 0.5, one);
          for (int k = 0; k < 3; ++k) sum[k] += one[k];
        }
      }
      for (int k = 0; k < 3; ++k) out.at(x, y)[k] = sum[k] / (taps * taps);
    }
  }
  return out;
}

// ---- masks -----------------------------------------------------------------------------

using Mask = std::vector<double>;  // 0..1 a pixel

// An even-odd crossing test. The polygon must not be empty. The division is safe because the first
// condition needs a.y and b.y on opposite sides of y.
bool inside(const std::vector<Point>& polygon, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Point &a = polygon[i], &b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

Mask polygonMask(const Canvas& canvas, const std::vector<Point>& polygon) {
  Mask mask(static_cast<size_t>(canvas.width) * canvas.height, 0);
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      // Each pixel is tested at its centre, which gives a hard 0/1 mask before softening.
      if (inside(polygon, x + 0.5, y + 0.5)) mask[static_cast<size_t>(y) * canvas.width + x] = 1;
    }
  }
  return mask;
}

// Two passes of a box blur along each axis: soft edges `radius` pixels wide.
Mask softened(Mask mask, int32_t width, int32_t height, int radius) {
  std::vector<double> line;
  // The line is copied first, so the sliding window reads pre-blur values while results are
  // written back in place. The window [i − radius, i + radius] is cut at the ends, and the sum is
  // divided by its actual count. For example, radius 2 at i = 0 averages three values, so edges
  // are not darkened.
  auto blurLine = [&](size_t start, size_t stride, int32_t count) {
    line.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) line[i] = mask[start + stride * i];
    double sum = 0;
    int32_t from = 0, to = -1;
    for (int32_t i = 0; i < count; ++i) {
      while (to < std::min(count - 1, i + radius)) sum += line[++to];
      while (from < i - radius) sum -= line[from++];
      mask[start + stride * i] = sum / (to - from + 1);
    }
  };
  // Two box passes per axis give a tent-shaped falloff instead of a linear ramp. Each pass runs
  // rows first, then columns.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < height; ++y) blurLine(static_cast<size_t>(y) * width, 1, width);
    for (int32_t x = 0; x < width; ++x) blurLine(static_cast<size_t>(x), static_cast<size_t>(width), height);
  }
  return mask;
}

// The face and forehead: the jaw line closed over the brows raised by 0.4 face widths.
std::vector<Point> faceOutline(const std::vector<Point>& marks) {
  // Jaw marks 0–16 are followed by brow marks 26 down to 17, so the polygon runs round without
  // crossing itself. For a jaw 200 px wide, the brows are lifted by 80 px.
  std::vector<Point> outline(marks.begin(), marks.begin() + 17);
  const double width = distance(marks[0], marks[16]);
  for (int i = 26; i >= 17; --i) outline.push_back({marks[i].x, marks[i].y - 0.4 * width});
  return outline;
}

// ---- warps -----------------------------------------------------------------------------

// A point of the picture pulled by `shift`, its pull fading with distance (Gaussian, `reach`).
struct Pull {
  // Where the pulled content starts.
  Point from;
  // How far the content at from moves.
  Point shift;
  // The Gaussian sigma. At one reach from the destination, the weight is e^−0.5 ≈ 0.61.
  double reach;
};

// Backwards: each output pixel takes the source where the pulls, undone, say it came from.
Canvas warped(const Canvas& source, const std::vector<Pull>& pulls) {
  Canvas out(source.width, source.height);
  for (int32_t y = 0; y < source.height; ++y) {
    for (int32_t x = 0; x < source.width; ++x) {
      double sx = x, sy = y;
      for (const Pull& pull : pulls) {
        // Distance is measured from the destination from + shift, because a backward map asks
        // where an output pixel came from. At the destination the weight is 1, so that pixel
        // samples exactly from, when the other pulls are far away.
        const double dx = x - (pull.from.x + pull.shift.x), dy = y - (pull.from.y + pull.shift.y);
        const double weight = std::exp(-(dx * dx + dy * dy) / (2 * pull.reach * pull.reach));
        // The pulls add up, so nearby pulls combine their displacements.
        sx -= pull.shift.x * weight, sy -= pull.shift.y * weight;
      }
      source.sample(sx, sy, out.at(x, y));
    }
  }
  return out;
}

// ---- drawing ---------------------------------------------------------------------------

void blend(Canvas& canvas, int32_t x, int32_t y, const double (&colour)[3], double amount) {
  // Pixels off the canvas are skipped, so shapes may reach past the edges. amount is capped at 1,
  // so the colour is never overshot.
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || amount <= 0) return;
  double* p = canvas.at(x, y);
  amount = std::min(amount, 1.0);
  for (int k = 0; k < 3; ++k) p[k] += (colour[k] - p[k]) * amount;
}

// A line `thickness` wide with soft edges.
void drawLine(Canvas& canvas, Point a, Point b, double thickness, const double (&colour)[3]) {
  // The lower bound avoids dividing by zero when a equals b. The numerator is then 0 as well, so t
  // = 0 and the line becomes a round dot.
  const double length2 = std::max(1e-9, (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  // The bounding box is padded by the full thickness, which covers the soft edge.
  const auto x0 = static_cast<int32_t>(std::floor(std::min(a.x, b.x) - thickness));
  const auto x1 = static_cast<int32_t>(std::ceil(std::max(a.x, b.x) + thickness));
  const auto y0 = static_cast<int32_t>(std::floor(std::min(a.y, b.y) - thickness));
  const auto y1 = static_cast<int32_t>(std::ceil(std::max(a.y, b.y) + thickness));
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const double t = std::clamp(((x - a.x) * (b.x - a.x) + (y - a.y) * (b.y - a.y)) / length2, 0.0, 1.0);
      const double d = std::hypot(x - (a.x + t * (b.x - a.x)), y - (a.y + t * (b.y - a.y)));
      // Coverage is full within thickness / 2 − 0.5 of the segment and fades over one pixel. For
      // example, with thickness 4: d ≤ 1.5 is full, d = 2 is half, and d ≥ 2.5 is untouched.
      blend(canvas, x, y, colour, thickness / 2 + 0.5 - d);
    }
  }
}

// An elliptical rim around `centre` (half-axes rx, ry), `thickness` wide.
void drawRim(Canvas& canvas, Point centre, double rx, double ry, double thickness, const double (&colour)[3]) {
  const auto x0 = static_cast<int32_t>(centre.x - rx - thickness), x1 = static_cast<int32_t>(centre.x + rx + thickness);
  const auto y0 = static_cast<int32_t>(centre.y - ry - thickness), y1 = static_cast<int32_t>(centre.y + ry + thickness);
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      // A rounded-rectangle lens: the superellipse of power 4.
      const double u = (x - centre.x) / rx, v = (y - centre.y) / ry;
      // r is 1 exactly on the rim. Power 4 squares off the ellipse's sides.
      const double r = std::pow(std::pow(std::abs(u), 4) + std::pow(std::abs(v), 4), 0.25);
      // The radial error is scaled by the smaller half-axis to approximate a pixel distance. For
      // example, with rx = 30 and ry = 20, r = 1.05 gives d = 1.
      const double d = std::abs(r - 1) * std::min(rx, ry);
      blend(canvas, x, y, colour, thickness / 2 + 0.5 - d);
    }
  }
}

// A small deterministic hash: the beard's strands.
double hashNoise(int32_t x, int32_t y) {
  // Coordinates are mixed by multiplications and xor-shifts, so the same (x, y) always gives the
  // same value. The low 16 bits are scaled to 0..1.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// ---- the variants ----------------------------------------------------------------------

// Dark frames around both eyes, a bridge and the temples towards the ears.
Canvas withGlasses(Canvas canvas, const std::vector<Point>& m) {
  const double colour[3] = {28, 24, 26};
  const double eyeWidth = (distance(m[36], m[39]) + distance(m[42], m[45])) / 2;
  // Thickness is at least 2 px. For example, an eye width of 40 gives rx = 34, ry = 24.8 and
  // thickness 4.4.
  const double rx = 0.85 * eyeWidth, ry = 0.62 * eyeWidth, thickness = std::max(2.0, 0.11 * eyeWidth);
  const Point left = centroid(m, 36, 41), right = centroid(m, 42, 47);
  // Each lens centre sits 0.08 eye widths below the eye centroid.
  for (const Point& centre : {left, right}) drawRim(canvas, {centre.x, centre.y + 0.08 * eyeWidth}, rx, ry, thickness, colour);
  const double bridgeY = (left.y + right.y) / 2 - 0.1 * eyeWidth;
  // The bridge joins the inner lens edges, just above the eye centres.
  drawLine(canvas, {left.x + rx, bridgeY}, {right.x - rx, bridgeY}, thickness, colour);
  // The temples run back towards the ears: seen from the front, only their start beside the lenses.
  const Point leftEnd{left.x - rx + 0.35 * (m[0].x - left.x + rx), left.y - 0.2 * eyeWidth};
  const Point rightEnd{right.x + rx + 0.35 * (m[16].x - right.x - rx), right.y - 0.2 * eyeWidth};
  drawLine(canvas, {left.x - rx, left.y - 0.2 * eyeWidth}, leftEnd, thickness, colour);
  drawLine(canvas, {right.x + rx, right.y - 0.2 * eyeWidth}, rightEnd, thickness, colour);
  return canvas;
}

// Mouth corners drawn up and out, cheeks lifting the lower lids: the eyes narrow as in a
// broad smile.
Canvas smiling(const Canvas& canvas, const std::vector<Point>& m) {
  const double mouthWidth = distance(m[48], m[54]);
  const double eyeWidth = (distance(m[36], m[39]) + distance(m[42], m[45])) / 2;
  // The mouth corners (48 and 54) move out by 5 % and up by 8 % of the mouth width. For example,
  // an 80 px mouth gives shifts of (∓4, −6.4) with reach 20.
  std::vector<Pull> pulls{
      {m[48], {-0.05 * mouthWidth, -0.08 * mouthWidth}, 0.25 * mouthWidth},
      {m[54], {0.05 * mouthWidth, -0.08 * mouthWidth}, 0.25 * mouthWidth},
  };
  for (int eye : {36, 42}) {
    // Marks eye+1 and eye+2 are the upper lid, and eye+4 and eye+5 the lower lid. The lower lid
    // rises by 45 % of the opening.
    const Point lower = midpoint(m[eye + 4], m[eye + 5]), upper = midpoint(m[eye + 1], m[eye + 2]);
    const double gap = lower.y - upper.y;
    pulls.push_back({lower, {0, -0.45 * gap}, 0.3 * eyeWidth});
  }
  return warped(canvas, pulls);
}

// Another skin tone: the face and forehead darkened towards a deep brown, softly at the edges.
Canvas tinted(Canvas canvas, const std::vector<Point>& m) {
  const double eyeWidth = distance(m[36], m[39]);
  const Mask mask = softened(polygonMask(canvas, faceOutline(m)), canvas.width, canvas.height,
                             std::max(2, static_cast<int>(eyeWidth / 4)));
  // These are the per-channel factors at full mask strength. Blue falls most, which moves skin
  // towards brown. For example, a red value of 200 at mask 0.5 becomes 200 · (1 − 0.5 · 0.28) =
  // 172.
  const double gain[3] = {0.72, 0.58, 0.48};
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      const double amount = mask[static_cast<size_t>(y) * canvas.width + x];
      double* p = canvas.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] *= 1 - amount * (1 - gain[k]);
    }
  }
  return canvas;
}

// A full dark beard and moustache: the lower face below the nose, lips left bare, in strands.
Canvas bearded(Canvas canvas, const std::vector<Point>& m) {
  // The region is jaw marks 2–14, closed along the nose base 35..31. The nose base is lowered by
  // 0.3 of the nose-to-lip distance (33 to 51), so the beard's top edge sits between the nose and
  // the upper lip.
  std::vector<Point> region(m.begin() + 2, m.begin() + 15);
  for (int i = 35; i >= 31; --i) region.push_back({m[i].x, m[i].y + 0.3 * distance(m[33], m[51])});
  // Marks 48–59 form the outer lip outline, which is cut out of the beard.
  const std::vector<Point> lips(m.begin() + 48, m.begin() + 60);
  const double eyeWidth = distance(m[36], m[39]);
  Mask beard = softened(polygonMask(canvas, region), canvas.width, canvas.height, std::max(2, static_cast<int>(eyeWidth / 5)));
  const Mask mouth = softened(polygonMask(canvas, lips), canvas.width, canvas.height, 2);
  const double hair[3] = {46, 34, 28};
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      const size_t i = static_cast<size_t>(y) * canvas.width + x;
      // Strands run downwards: the noise changes slowly along y.
      const double strand = hashNoise(x, y / 3) * 0.35 + 0.65;
      // The strength tops out at 0.85, so some skin always shows through. The strength drops to
      // zero where the mouth mask is full.
      blend(canvas, x, y, hair, beard[i] * (1 - mouth[i]) * strand * 0.85);
    }
  }
  return canvas;
}

// A second copy of the photograph pasted beside the first, its face a face and a bit to the
// right: two people cheek to cheek.
Canvas paired(const Canvas& canvas, const KyPortraitFace& face) {
  // For example, a face 200 px wide gives an offset of 220 px, and the canvas widens by that
  // amount.
  const auto offset = static_cast<int32_t>(std::lround(1.1 * face.rect.width));
  Canvas out(canvas.width + offset, canvas.height);
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) std::copy_n(canvas.at(x, y), 3, out.at(x, y));
    for (int32_t x = 0; x < canvas.width; ++x) {
      // The second copy from its face's left edge on, so it covers the first's right side only.
      if (x >= face.rect.x) std::copy_n(canvas.at(x, y), 3, out.at(x + offset, y));
    }
  }
  return out;
}

Canvas withFaceWidth(const Canvas& canvas, const KyPortraitFace& face, double width) {
  // For example, a face 300 px wide scaled to 150 gives a factor of 0.5 for the whole photograph.
  return rescaled(canvas, width / face.rect.width);
}

}  // namespace

const std::vector<KyPortraitVariant>& kyPortraitVariants() {
  // The list is built once and returned by reference. refused marks the variants the detector is
  // expected to reject.
  static const std::vector<KyPortraitVariant> variants{
      {"dark", "low light: every channel darkened to about half, shadows deepened", false},
      {"bright", "bright light: exposure lifted, highlights near white", false},
      {"small", "the whole photograph scaled so the face is 150 px wide", false},
      {"large", "the whole photograph scaled so the face is 420 px wide", false},
      {"glasses", "dark spectacle frames drawn around the eyes, with bridge and the temples' start", false},
      {"smile", "a broad smile: mouth corners drawn up and out, lower lids lifted so the eyes narrow", false},
      {"smile-glasses", "the smile, then the glasses", false},
      {"tinted", "a darker skin tone: face and forehead darkened towards brown", false},
      {"beard", "a full dark beard and moustache drawn over the lower face, lips bare", false},
      {"tiny", "the whole photograph scaled so the face is 60 px wide: too small to place", true},
      {"pair", "a second copy pasted a face's width to the right: two faces cheek to cheek", true},
  };
  return variants;
}

KyPortraitFace kyPortraitFaceOf(const KyImage& photo) {
  KyPortraitFace face;
  // A width of 0 means no face was found. marks then stays empty, which callers test as size ≠ 68.
  face.rect = KyLandmarkEngine::findFace(photo);
  if (face.rect.width > 0) face.marks = KyLandmarkEngine::landmarks(photo, face.rect);
  return face;
}

KyImage kyMakePortraitVariant(const std::string& name, const KyImage& photo, const KyPortraitFace& face) {
  // An empty KyImage comes back both when landmarks are missing and when the name is unknown.
  if (face.marks.size() != 68) return {};
  const Canvas canvas = canvasOf(photo);
  const std::vector<Point>& m = face.marks;
  if (name == "dark") return imageOf(relit(canvas, [](double v) { return 0.55 * std::pow(v, 1.3); }));
  if (name == "bright") return imageOf(relit(canvas, [](double v) { return 1 - std::pow(1 - v, 1.7); }));
  if (name == "small") return imageOf(withFaceWidth(canvas, face, 150));
  if (name == "large") return imageOf(withFaceWidth(canvas, face, 420));
  if (name == "glasses") return imageOf(withGlasses(canvas, m));
  if (name == "smile") return imageOf(smiling(canvas, m));
  // The warp runs first, so the frames drawn afterwards stay straight.
  if (name == "smile-glasses") return imageOf(withGlasses(smiling(canvas, m), m));
  if (name == "tinted") return imageOf(tinted(canvas, m));
  if (name == "beard") return imageOf(bearded(canvas, m));
  if (name == "tiny") return imageOf(withFaceWidth(canvas, face, 60));
  if (name == "pair") return imageOf(paired(canvas, face));
  return {};
}
