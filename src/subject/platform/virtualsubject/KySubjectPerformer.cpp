#include "platform/virtualsubject/KySubjectPerformer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "livingdetect/LDTProcessValues.h"

namespace {

constexpr int64_t kCycleMs = KySubjectPerformer::kActionCycleMs;
// The face's colour trails the screen's by about this long (screen response and camera exposure).
constexpr double kColourLagMs = 80;

// A turn or a nod: out to one side, a pause there, over to the other side and a pause
// (a clipped sine, two thirds of each cycle at full swing).
double swing(int64_t ms) {
  return std::clamp(2 * std::sin(2 * std::numbers::pi * static_cast<double>(ms % kCycleMs) / kCycleMs), -1.0, 1.0);
}
bool firstHalf(int64_t ms, int64_t period) { return ms % period < period / 2; }

// splitmix64: spreads consecutive seeds over the whole range.
uint64_t mixSeed(uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

// A value in [-1, 1) from one 16-bit field of a mixed seed.
double unitFrom(uint64_t mixed, int field) {
  return static_cast<double>((mixed >> (16 * field)) & 0xFFFF) / 32768.0 - 1;
}

constexpr double kReactionSpreadMs = 120;

// Not yet accepted, a subject turns or nods a little further with every cycle, up to 10 %
// more (calibration keeps that within what the face finder follows): a detector that took a
// poor baseline gets a stronger movement.
double harder(int64_t ms) { return std::min(1 + 0.05 * static_cast<double>(ms / kCycleMs), 1.1); }

// Stepping nearer or away changes the face's size by this share a second, and stepping to the
// centre moves it by this many frame pixels a second: slow enough that a check judging every
// frame sees the face pass its bar before it has gone far beyond it.
constexpr double kStepScalePerSecond = 0.15;
constexpr double kStepPixelsPerSecond = 120;
// Nobody steps further than this from where they stood at first.
constexpr double kNearestStance = 1.6, kFarthestStance = 0.6;

// Prompts that ask for a still, frontal, centred, neutral face rather than the action.
const std::string kHoldPrompts[] = {"请保持不动", "请正视屏幕",    "移动到屏幕中心", "不要张嘴",
                                    "不要闭眼",   "请低头正视屏幕", "请抬头正视屏幕", "未检测到人脸"};

}  // namespace

KySubjectPerformer::KySubjectPerformer(KyPerformance performance)
    : performance_(performance), reactionMs_(performance.reactionMs) {
  if (performance.seed == 0) return;
  const uint64_t mixed = mixSeed(performance.seed);
  reactionMs_ = std::max<int64_t>(0, reactionMs_ + std::lround(kReactionSpreadMs * unitFrom(mixed, 0)));
  jitterPhaseX_ = std::numbers::pi * unitFrom(mixed, 1);
  jitterPhaseY_ = std::numbers::pi * unitFrom(mixed, 2);
}

void KySubjectPerformer::setScreen(int32_t livingType, const KyColor& screenColor) {
  std::lock_guard lock(mutex_);
  if (livingType != livingType_) {
    actionChanged_ = true;
    askedScale_ = 0;
  }
  livingType_ = livingType;
  screenColor_ = screenColor;
}

void KySubjectPerformer::setScreen(int32_t livingType, const KyColor& screenColor, const std::string& prompt) {
  setScreen(livingType, screenColor);
  std::lock_guard lock(mutex_);
  holdingStill_ = std::find(std::begin(kHoldPrompts), std::end(kHoldPrompts), prompt) != std::end(kHoldPrompts);
  const bool distanceAction = livingType == LDTAction::kDistance;
  step_ = Step::None;
  if (prompt == "请靠近屏幕") {
    distanceAction ? void(askedScale_ = performance_.nearScale) : void(step_ = Step::Nearer);
  } else if (prompt == "请远离屏幕") {
    distanceAction ? void(askedScale_ = performance_.farScale) : void(step_ = Step::Away);
  } else if (prompt == "移动到屏幕中心") {
    step_ = Step::Centre;
  }
}

void KySubjectPerformer::stepStance(double seconds) {
  switch (step_) {
    case Step::None: return;
    case Step::Nearer:
      stanceScale_ = std::min(kNearestStance, stanceScale_ * (1 + kStepScalePerSecond * seconds));
      return;
    case Step::Away:
      stanceScale_ = std::max(kFarthestStance, stanceScale_ / (1 + kStepScalePerSecond * seconds));
      return;
    case Step::Centre: break;
  }
  // The shift that puts the eyes where the checks want them at the present distance.
  const KyFramePlace& place = performance_.place;
  const double wantedX = place.centreX - place.pivotX - stanceScale_ * (place.eyesX - place.pivotX);
  const double wantedY = place.centreY - place.pivotY - stanceScale_ * (place.eyesY - place.pivotY);
  const double dx = wantedX - stanceX_, dy = wantedY - stanceY_;
  const double distance = std::hypot(dx, dy), reach = kStepPixelsPerSecond * seconds;
  if (distance <= reach) {
    stanceX_ = wantedX, stanceY_ = wantedY;
  } else {
    stanceX_ += dx * reach / distance, stanceY_ += dy * reach / distance;
  }
}

// The action's own scale and shift are relative to where the subject stands.
void KySubjectPerformer::applyStance(KySubjectPose& pose) const {
  pose.scale *= stanceScale_;
  pose.jitterX += stanceX_;
  pose.jitterY += stanceY_;
}

KySubjectPose KySubjectPerformer::poseAt(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (actionChanged_ || !actionStartMs_ || holdingStill_) {
    actionStartMs_ = nowMs;
    actionChanged_ = false;
  }
  const int64_t since = nowMs - *actionStartMs_ - reactionMs_;
  if (lastMs_) stepStance(std::clamp(static_cast<double>(nowMs - *lastMs_) / 1000, 0.0, 0.2));
  KySubjectPose pose = since < 0 ? KySubjectPose{} : actionPose(livingType_, since);
  pose.lipsClosed = performance_.lipsClosed;
  applyStance(pose);
  pose.noise = performance_.noise;
  // A living head never holds perfectly still.
  pose.jitterX += 0.6 * std::sin(static_cast<double>(nowMs) / 370.0 + jitterPhaseX_);
  pose.jitterY += 0.4 * std::sin(static_cast<double>(nowMs) / 530.0 + jitterPhaseY_);
  followColour(pose, nowMs);
  return pose;
}

KySubjectPose KySubjectPerformer::actionPose(int32_t livingType, int64_t since) const {
  KySubjectPose pose;
  switch (livingType) {
    case LDTAction::kDistance:
      if (askedScale_ > 0) {
        pose.scale = askedScale_;
      } else {
        pose.scale = firstHalf(since, 2 * kCycleMs) ? performance_.nearScale : performance_.farScale;
      }
      break;
    case LDTAction::kBlink: pose.eyesClosed = since % kCycleMs < kBlinkClosedMs ? performance_.blinkClosed : 0; break;
    case LDTAction::kHeadShake: pose.yawDegrees = performance_.turnDegrees * harder(since) * swing(since); break;
    case LDTAction::kNod: {
      const double side = swing(since);
      const bool shown = performance_.nodSides == 0 || side * performance_.nodSides > 0;
      pose.pitchDegrees = shown ? performance_.nodDegrees * harder(since) * side : 0;
      break;
    }
    case LDTAction::kOpenMouth:
      // From pressed lips, so the gap is the opening between them.
      if (firstHalf(since, kCycleMs)) pose.mouthOpen = performance_.mouthGap;
      break;
    default: break;  // the colour check and anything else: hold still
  }
  return pose;
}

void KySubjectPerformer::followColour(KySubjectPose& pose, int64_t nowMs) {
  const double step = lastMs_ ? std::clamp(static_cast<double>(nowMs - *lastMs_) / kColourLagMs, 0.0, 1.0) : 1.0;
  lastMs_ = nowMs;
  const bool lit = screenColor_.a > 0;
  const double target[3] = {screenColor_.r, screenColor_.g, screenColor_.b};
  for (int k = 0; k < 3; ++k) tint_[k] += ((lit ? target[k] : 1.0) - tint_[k]) * step;
  tintAmount_ += ((lit ? performance_.tintStrength : 0.0) - tintAmount_) * step;
  pose.tintR = tint_[0];
  pose.tintG = tint_[1];
  pose.tintB = tint_[2];
  pose.tintStrength = tintAmount_;
}
