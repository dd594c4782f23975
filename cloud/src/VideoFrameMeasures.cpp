#include "VideoFrameMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int kThumbnailSide = 32;
constexpr int kBackgroundStrip = 24;
constexpr int kSampleStep = 4;

// A BGRA frame's pixel as grey.
double greyAt(const KySampleBuffer& frame, int x, int y) {
  const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow + static_cast<size_t>(x) * 4;
  return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
}

// Mean R, G, B of the square of half side `half` around (cx, cy), clipped to the frame.
struct RgbSum {
  double r = 0, g = 0, b = 0;
  int count = 0;
  void addSquare(const KySampleBuffer& frame, double cx, double cy, double half) {
    const int x0 = std::max(0, static_cast<int>(cx - half)), x1 = std::min(frame.width - 1, static_cast<int>(cx + half));
    const int y0 = std::max(0, static_cast<int>(cy - half)), y1 = std::min(frame.height - 1, static_cast<int>(cy + half));
    for (int y = y0; y <= y1; ++y) {
      const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow;
      for (int x = x0; x <= x1; ++x) {
        b += p[x * 4];
        g += p[x * 4 + 1];
        r += p[x * 4 + 2];
        ++count;
      }
    }
  }
  VideoRgb mean() const {
    if (count == 0) return {};
    return {r / count, g / count, b / count};
  }
};

VideoPoint between(const VideoPoint& a, const VideoPoint& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

double interOcular(const std::array<VideoPoint, 68>& p) {
  VideoPoint left{}, right{};
  for (int i = 0; i < 6; ++i) {
    left = {left.x + p[36 + i].x / 6, left.y + p[36 + i].y / 6};
    right = {right.x + p[42 + i].x / 6, right.y + p[42 + i].y / 6};
  }
  return std::hypot(left.x - right.x, left.y - right.y);
}

// Whole-number sums, first down each byte column of a box's rows (a loop the compiler turns
// into vector adds), then across each box's columns: the weighted grey of a sum is the sum of the
// weighted greys, at a fraction of the arithmetic.
template <typename Sum>
void thumbnailBySums(const uint8_t* pixels, int width, int height, size_t bytesPerRow, PixelLayout layout,
                     std::vector<uint8_t>& thumbnail) {
  const int side = std::min(width, height);
  const int x0 = (width - side) / 2, y0 = (height - side) / 2;
  const size_t rowBytes = static_cast<size_t>(side) * static_cast<size_t>(layout.step);
  std::vector<Sum> columns(rowBytes);
  for (int ty = 0; ty < kThumbnailSide; ++ty) {
    const int ya = y0 + ty * side / kThumbnailSide, yb = y0 + (ty + 1) * side / kThumbnailSide;
    std::fill(columns.begin(), columns.end(), Sum{0});
    for (int y = ya; y < yb; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x0) * layout.step;
      Sum* column = columns.data();
      for (size_t i = 0; i < rowBytes; ++i) column[i] = static_cast<Sum>(column[i] + row[i]);
    }
    for (int tx = 0; tx < kThumbnailSide; ++tx) {
      const int xa = tx * side / kThumbnailSide, xb = (tx + 1) * side / kThumbnailSide;
      uint64_t r = 0, g = 0, b = 0;
      for (int x = xa; x < xb; ++x) {
        const Sum* p = columns.data() + static_cast<size_t>(x) * layout.step;
        r += p[layout.red], g += p[layout.green], b += p[layout.blue];
      }
      const int count = (xb - xa) * (yb - ya);
      const double grey =
          0.299 * static_cast<double>(r) + 0.587 * static_cast<double>(g) + 0.114 * static_cast<double>(b);
      thumbnail[ty * kThumbnailSide + tx] = static_cast<uint8_t>(std::lround(count > 0 ? grey / count : 0));
    }
  }
}

// Mean grey of a thin strip across a side line at `at`: short along the line, so that a print's
// sharp edge of light stays sharp in the profile, and long across it (along the contour), so
// that the compression's noise averages out.
double stripBrightness(const KySampleBuffer& frame, VideoPoint at, VideoPoint along, double halfAlong,
                       double halfAcross) {
  const VideoPoint across{-along.y, along.x};
  double sum = 0;
  int count = 0;
  for (double a = -halfAlong; a <= halfAlong; a += 1) {
    for (double b = -halfAcross; b <= halfAcross; b += 1) {
      const long x = std::lround(at.x + a * along.x + b * across.x), y = std::lround(at.y + a * along.y + b * across.y);
      if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) continue;
      const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow + static_cast<size_t>(x) * 4;
      sum += (p[0] + p[1] + p[2]) / 3.0;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

void measureSideProfiles(const KySampleBuffer& frame, const std::array<VideoPoint, 68>& p, SideProfiles& sides) {
  const double eyes = interOcular(p);
  const double halfAlong = std::max(1.0, 0.02 * eyes), halfAcross = std::max(2.0, 0.1 * eyes);
  for (int line = 0; line < kSideLines; ++line) {
    const int contour = kSideContourPoints[line], opposite = 16 - contour;
    const VideoPoint middle = between(p[contour], p[opposite], 0.5);
    const double length = std::hypot(p[contour].x - middle.x, p[contour].y - middle.y);
    const VideoPoint along = length > 0 ? VideoPoint{(p[contour].x - middle.x) / length, (p[contour].y - middle.y) / length}
                                        : VideoPoint{1, 0};
    for (int step = 0; step < kSideSteps; ++step) {
      const VideoPoint at = between(middle, p[contour], step * kSideStep);
      sides[line][step] = static_cast<float>(stripBrightness(frame, at, along, halfAlong, halfAcross));
    }
  }
}

}  // namespace

std::vector<uint8_t> centreThumbnailOf(const uint8_t* pixels, int width, int height, size_t bytesPerRow,
                                       PixelLayout layout) {
  std::vector<uint8_t> thumbnail(kThumbnailSide * kThumbnailSide);
  const int side = std::min(width, height);
  if (side <= 0) return thumbnail;
  // A box of rows is summed down each byte column in 16 bits while that cannot overflow (a
  // 32 x 32 thumbnail of a picture up to 8224 pixels a side), else in 32.
  if (side / kThumbnailSide + 1 <= 65535 / 255) {
    thumbnailBySums<uint16_t>(pixels, width, height, bytesPerRow, layout, thumbnail);
  } else {
    thumbnailBySums<uint32_t>(pixels, width, height, bytesPerRow, layout, thumbnail);
  }
  return thumbnail;
}

std::vector<uint8_t> centreThumbnailOf(const KySampleBuffer& frame) {
  return centreThumbnailOf(frame.data(), frame.width, frame.height, static_cast<size_t>(frame.bytesPerRow),
                           kBgraPixels);
}

VideoRgb backgroundColourOf(const KySampleBuffer& frame) {
  RgbSum sum;
  const int strip = std::min({kBackgroundStrip, frame.width / 4, frame.height / 4});
  // Sampled columns of the right strip: those at or past width - strip (the strips never meet).
  const int rightStrip = (frame.width - strip + kSampleStep - 1) / kSampleStep * kSampleStep;
  const auto addRun = [&](const uint8_t* row, int from, int to) {
    for (int x = from; x < to; x += kSampleStep) {
      sum.b += row[x * 4];
      sum.g += row[x * 4 + 1];
      sum.r += row[x * 4 + 2];
      ++sum.count;
    }
  };
  for (int y = 0; y < frame.height; y += kSampleStep) {
    const uint8_t* row = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow;
    if (y < strip) {
      addRun(row, 0, frame.width);  // the top strip: the whole row
    } else {
      addRun(row, 0, strip);
      addRun(row, rightStrip, frame.width);
    }
  }
  return sum.mean();
}

GreySamples greySamplesOf(const KySampleBuffer& frame) {
  GreySamples samples{frame.width, frame.height, {}};
  samples.values.reserve(static_cast<size_t>((frame.width + kSampleStep - 1) / kSampleStep) *
                         static_cast<size_t>((frame.height + kSampleStep - 1) / kSampleStep));
  for (int y = 0; y < frame.height; y += kSampleStep) {
    for (int x = 0; x < frame.width; x += kSampleStep) samples.values.push_back(greyAt(frame, x, y));
  }
  return samples;
}

double meanChangeBetween(const GreySamples& frame, const GreySamples& previous) {
  if (previous.width != frame.width || previous.height != frame.height) return 255;
  double sum = 0;
  for (size_t i = 0; i < frame.values.size(); ++i) sum += std::fabs(frame.values[i] - previous.values[i]);
  return frame.values.empty() ? 0 : sum / static_cast<double>(frame.values.size());
}

void measureFacePatches(const KySampleBuffer& frame, VideoFrameFeatures& features) {
  const auto& p = features.points;
  const double half = std::max(2.0, 0.12 * interOcular(p));
  RgbSum front;
  front.addSquare(frame, (p[28].x + p[29].x) / 2, (p[28].y + p[29].y) / 2, half);
  front.addSquare(frame, p[31].x - 2 * half, (p[29].y + p[31].y) / 2, half);
  front.addSquare(frame, p[35].x + 2 * half, (p[29].y + p[35].y) / 2, half);
  features.front = front.mean();
  measureSideProfiles(frame, p, features.sides);
}

namespace {

// Grey of a BGRA row as blue + 2 green + red: four times the grey level, in integers.
void greyRowTimesFour(const KySampleBuffer& frame, int y, std::vector<int>& row) {
  const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow;
  for (int x = 0; x < frame.width; ++x, p += 4) row[static_cast<size_t>(x)] = p[0] + 2 * p[1] + p[2];
}

}  // namespace

double grainOf(const KySampleBuffer& frame) {
  if (frame.width < 3 || frame.height < 3) return std::numeric_limits<double>::quiet_NaN();
  // |Laplacian| of Gaussian noise of deviation s has the mean 6 s sqrt(2 / pi) (its weights'
  // squares sum to 36); answers at or above the edge bar are edges, not grain.
  constexpr int kEdgeTimesFour = 24 * 4;
  const size_t width = static_cast<size_t>(frame.width);
  std::vector<int> above(width), middle(width), below(width);
  greyRowTimesFour(frame, 0, above);
  greyRowTimesFour(frame, 1, middle);
  int64_t sum = 0, count = 0;
  for (int y = 1; y + 1 < frame.height; y += 2) {
    greyRowTimesFour(frame, y + 1, below);
    for (size_t x = 1; x + 1 < width; x += 2) {
      const int laplacian = above[x - 1] - 2 * above[x] + above[x + 1] - 2 * middle[x - 1] + 4 * middle[x] -
                            2 * middle[x + 1] + below[x - 1] - 2 * below[x] + below[x + 1];
      const int size = std::abs(laplacian);
      if (size < kEdgeTimesFour) sum += size, ++count;
    }
    // The next middle row is two rows on: the row below this one becomes the row above it.
    std::swap(above, below);
    if (y + 2 < frame.height) greyRowTimesFour(frame, y + 2, middle);
  }
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  const double meanSize = static_cast<double>(sum) / static_cast<double>(count) / 4.0;
  return meanSize * std::sqrt(M_PI / 2) / 6.0;
}
