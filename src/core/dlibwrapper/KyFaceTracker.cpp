#include "dlibwrapper/KyFaceTracker.h"

#include <algorithm>
#include <cmath>

void KyFaceTracker::detected(std::vector<KyFaceRect> faces) {
  faces_ = std::move(faces);
  anchored_ = false;
  const bool one = faces_.size() == 1;
  state_ = one && mode_ == Mode::Follow ? State::Tracking : State::Searching;
  if (one) detectedFace_ = faces_.front();
}

std::chrono::milliseconds KyFaceTracker::detectionInterval() const {
  switch (state_) {
    case State::Tracking:
      return kTrackedInterval;
    case State::Lost:
      return std::chrono::milliseconds{0};
    case State::Searching:
      break;
  }
  return kSearchInterval;
}

void KyFaceTracker::fitted(const LandmarkList& landmarks, int32_t frameWidth, int32_t frameHeight) {
  if (state_ == State::Searching || faces_.size() != 1) return;
  if (landmarks.size() != kLandmarkCount) {
    state_ = State::Lost;
    return;
  }
  const Spread now = spreadOf(landmarks);
  if (!anchored_) {
    // The first fit inside the detector's own rectangle: where the landmarks sit in it.
    anchor_ = now;
    last_ = now;
    placed_ = now;
    anchored_ = true;
    detectedInside_ = mostlyInside(detectedFace_, frameWidth, frameHeight);
    return;
  }
  if (std::hypot(now.x - placed_.x, now.y - placed_.y) > kStillShare * detectedFace_.width) placed_ = now;
  KyFaceRect moved = detectedFace_;
  moved.x += placed_.x - anchor_.x;
  moved.y += placed_.y - anchor_.y;
  // Once lost the rectangle still follows: it is the best guess until the detection answers.
  if (state_ == State::Tracking && !keepsFollowing(now, moved, frameWidth, frameHeight)) state_ = State::Lost;
  faces_.front() = moved;
  last_ = now;
}

bool KyFaceTracker::keepsFollowing(const Spread& now, const KyFaceRect& moved, int32_t frameWidth,
                                   int32_t frameHeight) const {
  const double scale = now.radius / anchor_.radius;
  if (!(scale <= kMaxScaleChange && scale >= 1 / kMaxScaleChange)) return false;
  // A jump of more than a quarter of the face between two frames is a fit that slipped off it.
  if (std::hypot(now.x - last_.x, now.y - last_.y) > 0.25 * moved.width) return false;
  // Leaving the frame, the face soon goes beyond what the detector finds; let it say so (once:
  // a face it still finds half outside is followed on).
  return !detectedInside_ || mostlyInside(moved, frameWidth, frameHeight);
}

bool KyFaceTracker::mostlyInside(const KyFaceRect& rect, int32_t frameWidth, int32_t frameHeight) {
  const double insideWidth = std::min(rect.x + rect.width, static_cast<double>(frameWidth)) - std::max(rect.x, 0.0);
  const double insideHeight = std::min(rect.y + rect.height, static_cast<double>(frameHeight)) - std::max(rect.y, 0.0);
  return std::max(insideWidth, 0.0) * std::max(insideHeight, 0.0) >= 0.75 * rect.width * rect.height;
}

KyFaceTracker::Spread KyFaceTracker::spreadOf(const LandmarkList& landmarks) {
  Spread spread;
  for (const KyPoint& point : landmarks) {
    spread.x += point.x;
    spread.y += point.y;
  }
  const double count = static_cast<double>(landmarks.size());
  spread.x /= count;
  spread.y /= count;
  double squares = 0;
  for (const KyPoint& point : landmarks) {
    const double dx = point.x - spread.x, dy = point.y - spread.y;
    squares += dx * dx + dy * dy;
  }
  spread.radius = std::sqrt(squares / count);
  return spread;
}
