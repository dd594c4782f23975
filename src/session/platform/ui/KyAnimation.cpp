/*
 * Computes an animation's presented value at a given moment. progressAt turns the elapsed seconds
 * into a fraction from 0 to 1, clamped and then shaped by the curve. opacityAt and transformAt
 * blend each from-value toward its to-value by that fraction, with rotation taking the shorter way
 * round.
 */
#include "platform/ui/KyAnimation.h"

#include <algorithm>
#include <cmath>

namespace {

double applyCurve(KyTimingCurve curve, double t) {
  if (curve == KyTimingCurve::Linear) return t;
  // EaseInOut is smoothstep, slow at both ends and 0.5 at the middle: t = 0.25 gives 0.0625 * 2.5
  // = 0.15625.
  return t * t * (3 - 2 * t);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

// std::remainder rounds the quotient to the nearest whole number, so the result lies in [-π, π]:
// going from 0.1 to 6.2 gives 6.1 - 2π ≈ -0.18, a short turn back.
double KyRotationDelta(double from, double to) { return std::remainder(to - from, 2 * M_PI); }

double KyAnimation::progressAt(std::chrono::steady_clock::time_point now) const {
  // A zero or negative duration jumps straight to the end, avoiding a division by zero: progress
  // is 0 before begin and 1 from begin on.
  if (duration <= 0) return now >= begin ? 1 : 0;
  const double elapsed = std::chrono::duration<double>(now - begin).count();
  return applyCurve(curve, std::clamp(elapsed / duration, 0.0, 1.0));
}

double KyAnimation::opacityAt(std::chrono::steady_clock::time_point now) const {
  return lerp(fromOpacity, toOpacity, progressAt(now));
}

KyTransform KyAnimation::transformAt(std::chrono::steady_clock::time_point now) const {
  const double t = progressAt(now);
  KyTransform out;
  out.rotation = fromTransform.rotation + KyRotationDelta(fromTransform.rotation, toTransform.rotation) * t;
  out.scaleX = lerp(fromTransform.scaleX, toTransform.scaleX, t);
  out.scaleY = lerp(fromTransform.scaleY, toTransform.scaleY, t);
  out.tx = lerp(fromTransform.tx, toTransform.tx, t);
  out.ty = lerp(fromTransform.ty, toTransform.ty, t);
  return out;
}
