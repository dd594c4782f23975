#include "VideoFaceTracker.h"

#include <kylivingdetection/KyLandmarkEngine.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "VideoFrameMeasures.h"

namespace {

// Face searches run on a half-size grey copy: several times faster than the full frame, and a
// session's face is far larger than the detector's smallest.
constexpr int kSearchDownscale = 2;
// Grid cells are averaged over every second pixel of every second row.
constexpr int kGridSampleStep = 2;

// The landmarks' box grown by a tenth of its width on every side.
KyFaceRect boxAround(const std::array<VideoPoint, 68>& points) {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const VideoPoint& p : points) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const double margin = 0.1 * (x1 - x0);
  return KyFaceRect{x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin};
}

// A fit that leaves less than this share of its box inside the frame, or whose landmarks
// jumped by more than this share of the box's width from the frame before, has slipped off the
// face (or the face left): the next frame searches again.
constexpr double kMinShareInside = 0.75;
constexpr double kMaxJumpShare = 0.25;
// The face's light changed when its grid's mean moved by this many grey levels between two fits;
// the flash shows a colour for 300 ms, so a change holds for this many frames (more than 300 ms
// at up to 30 frames a second).
constexpr double kLightChange = 1.0;
constexpr int kLightHoldFrames = 12;
// A still face whose landmarks' centre and box width stayed within this share of the box's
// width of where they were at the last search is where the detector found it.
constexpr double kStillShare = 0.03;

double distance(const VideoPoint& a, const VideoPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

VideoPoint centreOf(const std::array<VideoPoint, 68>& points) {
  VideoPoint centre;
  for (const VideoPoint& p : points) centre = {centre.x + p.x / 68, centre.y + p.y / 68};
  return centre;
}

double shareInside(const KyFaceRect& box, int width, int height) {
  const double insideWidth = std::min(box.x + box.width, static_cast<double>(width)) - std::max(box.x, 0.0);
  const double insideHeight = std::min(box.y + box.height, static_cast<double>(height)) - std::max(box.y, 0.0);
  const double area = box.width * box.height;
  return area > 0 ? std::max(insideWidth, 0.0) * std::max(insideHeight, 0.0) / area : 0;
}

}  // namespace

VideoFaceTracker::VideoFaceTracker(Settings settings) : settings_(settings) {
  settings_.searchEvery = std::max(1, settings_.searchEvery);
  settings_.stillSearchEvery = std::max(settings_.searchEvery, settings_.stillSearchEvery);
  settings_.fitEvery = std::max(1, settings_.fitEvery);
}

void VideoFaceTracker::add(const KySampleBuffer& frame, VideoFrameFeatures features,
                           std::vector<VideoFrameFeatures>& done) {
  ++counts_.frames;
  ++sinceDetected_;
  ++sinceSearch_;
  ++sinceLightChanged_;
  const Start start = startOfNextFit();
  if (start == Start::Tracked && anchor_ && static_cast<int>(held_.size()) + 1 < settings_.fitEvery) {
    held_.push_back({frame, std::move(features)});
    return;
  }
  settleWith(frame, std::move(features), start, done);
}

VideoFaceTracker::Start VideoFaceTracker::startOfNextFit() const {
  if (!following()) return Start::Searched;
  if (sinceDetected_ < settings_.searchEvery) return Start::Tracked;
  // A still face that stayed put would be found where the detector found it: its box again.
  const bool stayedPut = stillSinceSearch_ && detected_ && sinceSearch_ < settings_.stillSearchEvery &&
                         distance(centreOf(*lastPoints_), detected_->centre) <= kStillShare * detected_->width &&
                         std::fabs(boxAround(*lastPoints_).width / detected_->width - 1) <= kStillShare;
  return stayedPut ? Start::Detected : Start::Searched;
}

void VideoFaceTracker::finish(std::vector<VideoFrameFeatures>& done) { fitHeldInTurn(done); }

void VideoFaceTracker::settleWith(const KySampleBuffer& frame, VideoFrameFeatures features, Start start,
                                  std::vector<VideoFrameFeatures>& done) {
  if (held_.empty()) {
    // Fitted alone: nothing tells whether the face stayed still (every frame, with fitEvery 1).
    if (start == Start::Tracked) stillSinceSearch_ = false;
  } else if (!stayedStill(gridOf(frame, anchor_->box)) || sinceLightChanged_ <= kLightHoldFrames) {
    // A moving face, and any face while its light changes (the flash), is read as before: the
    // colour and relief checks read the patches frame by frame, and their bars were set on fits
    // of every frame, each sixth in a box the detector found on that frame.
    stillSinceSearch_ = false;
    fitHeldInTurn(done);
  }
  // Tracked from the anchor while frames are still held (they blend), else from the frame before.
  fit(frame, features, start);
  if (!held_.empty() && !features.face) fitHeldInTurn(done);
  const double span = static_cast<double>(held_.size() + 1);
  for (size_t j = 0; j < held_.size(); ++j) {
    const double t = static_cast<double>(j + 1) / span;
    VideoFrameFeatures& blended = held_[j].features;
    blended.face = true;
    for (size_t k = 0; k < blended.points.size(); ++k) {
      const VideoPoint &a = anchor_->points[k], &b = features.points[k];
      blended.points[k] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
    measureFacePatches(held_[j].frame, blended);
    ++counts_.blended;
    settled(std::move(blended), done);
  }
  held_.clear();
  if (features.face && settings_.fitEvery > 1) {
    const KyFaceRect box = boxAround(features.points);
    anchor_ = Anchor{features.points, box, gridOf(frame, box)};
  } else {
    anchor_.reset();
  }
  settled(std::move(features), done);
}

bool VideoFaceTracker::stayedStill(const Grid& next) {
  const auto stayedStillIn = [this](const Grid& grid) {
    std::array<double, kGridSide * kGridSide> difference{};
    double sum = 0;
    int cells = 0;
    for (size_t c = 0; c < grid.size(); ++c) {
      difference[c] = grid[c] - anchor_->grid[c];
      if (std::isnan(difference[c])) continue;
      sum += difference[c];
      ++cells;
    }
    if (cells == 0) return false;
    // The whole face's change is light (the flash, the camera's exposure), not a movement.
    const double light = sum / cells;
    if (std::fabs(light) > kLightChange) sinceLightChanged_ = 0;
    return std::none_of(difference.begin(), difference.end(), [&](double d) {
      return !std::isnan(d) && std::fabs(d - light) > settings_.maxStillDifference;
    });
  };
  bool still = stayedStillIn(next);
  for (const Held& held : held_) still = stayedStillIn(gridOf(held.frame, anchor_->box)) && still;
  return still;
}

void VideoFaceTracker::fitHeldInTurn(std::vector<VideoFrameFeatures>& done) {
  for (Held& held : held_) {
    fit(held.frame, held.features, following() ? Start::Tracked : Start::Searched);
    settled(std::move(held.features), done);
  }
  held_.clear();
}

bool VideoFaceTracker::following() const { return lastPoints_.has_value() && !slipped_; }

void VideoFaceTracker::fit(const KySampleBuffer& frame, VideoFrameFeatures& features, Start start) {
  std::optional<KyFaceRect> face;
  switch (start) {
    case Start::Tracked: face = boxAround(*lastPoints_); break;
    case Start::Detected: face = detected_->box; break;
    case Start::Searched: face = searchFace(frame); break;
  }
  if (!face) return;
  ++counts_.fits;
  const std::vector<KyLandmarkPoint> points = KyLandmarkEngine::landmarks(frame, *face);
  if (points.size() != features.points.size()) return;
  features.face = true;
  for (size_t i = 0; i < points.size(); ++i) features.points[i] = {points[i].x, points[i].y};
  measureFacePatches(frame, features);
  const KyFaceRect box = boxAround(features.points);
  const VideoPoint centre = centreOf(features.points);
  slipped_ = shareInside(box, frame.width, frame.height) < kMinShareInside ||
             (lastPoints_ && distance(centre, centreOf(*lastPoints_)) > kMaxJumpShare * box.width);
  if (start != Start::Tracked) sinceDetected_ = 0;
  if (start == Start::Searched) detected_ = Detection{*face, centre, box.width};
}

std::optional<KyFaceRect> VideoFaceTracker::searchFace(const KySampleBuffer& frame) {
  ++counts_.searches;
  sinceSearch_ = 0;
  slipped_ = false;
  stillSinceSearch_ = true;
  detected_.reset();
  const std::vector<KyFaceRect> found = KyLandmarkEngine::findFaces(frame, kSearchDownscale);
  if (found.empty()) return std::nullopt;
  return *std::max_element(found.begin(), found.end(),
                           [](const KyFaceRect& a, const KyFaceRect& b) { return a.width < b.width; });
}

void VideoFaceTracker::settled(VideoFrameFeatures features, std::vector<VideoFrameFeatures>& done) {
  if (features.face) {
    lastPoints_ = features.points;
  } else {
    lastPoints_.reset();
  }
  done.push_back(std::move(features));
}

VideoFaceTracker::Grid VideoFaceTracker::gridOf(const KySampleBuffer& frame, const KyFaceRect& box) {
  Grid grid;
  for (int cy = 0; cy < kGridSide; ++cy) {
    const int y0 = std::max(0, static_cast<int>(box.y + box.height * cy / kGridSide));
    const int y1 = std::min(frame.height, static_cast<int>(box.y + box.height * (cy + 1) / kGridSide));
    for (int cx = 0; cx < kGridSide; ++cx) {
      const int x0 = std::max(0, static_cast<int>(box.x + box.width * cx / kGridSide));
      const int x1 = std::min(frame.width, static_cast<int>(box.x + box.width * (cx + 1) / kGridSide));
      uint32_t sum = 0, count = 0;
      for (int y = y0; y < y1; y += kGridSampleStep) {
        const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow + static_cast<size_t>(x0) * 4;
        for (int x = x0; x < x1; x += kGridSampleStep, p += 4 * kGridSampleStep, ++count) {
          sum += p[0] + 2u * p[1] + p[2];
        }
      }
      grid[cy * kGridSide + cx] =
          count > 0 ? static_cast<float>(sum) / (4.0f * count) : std::numeric_limits<float>::quiet_NaN();
    }
  }
  return grid;
}
