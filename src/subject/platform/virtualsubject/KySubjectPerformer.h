// A virtual subject that performs whatever the detection screen asks: the host tells it the
// current action and screen colour (setScreen), the frame source asks it for each frame's pose.
// After a short reaction time it repeats the action until the screen moves on; the face takes
// on the screen's colour with a small delay.
#pragma once

#include <kylivingdetection/KyColor.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/virtualsubject/KySubjectPose.h"

// Where the neutral face sits in the frame and where the readiness checks want it, in frame
// pixels: the subject steps nearer, away or towards the centre by them when the screen asks.
struct KyFramePlace {
  double eyesX = 240, eyesY = 240;      // the eye midpoint of the neutral pose
  double pivotX = 240, pivotY = 240;    // the head's centre, which stepping nearer or away scales about
  double centreX = 240, centreY = 240;  // where the readiness checks want the eye midpoint
};

// Magnitudes that suit the default portrait (calibrateVirtualSubject fits them to any other).
struct KyPerformance {
  double blinkClosed = 0.6;    // eyelid closure at the bottom of a blink
  double turnDegrees = 22;     // head shake amplitude
  double nodDegrees = 22;      // nod amplitude
  int nodSides = 0;            // 0: nods down and up; 1: down only; -1: up only (the face is lost the other way)
  double mouthGap = 18;        // pixels between the lips
  double nearScale = 1.2;
  double farScale = 0.8;
  double lipsClosed = 1;       // how far the lips are pressed together at rest (KySubjectPose::lipsClosed)
  double tintStrength = 0.08;  // how far the face takes on the screen's colour
  double noise = 2;            // sensor noise, grey levels
  int64_t reactionMs = 500;
  KyFramePlace place{};
  // Varies the head's jitter phase and the reaction time a little, so seeded runs differ;
  // 0 performs exactly as specified above.
  uint64_t seed = 0;
};

class KySubjectPerformer {
 public:
  // Each action repeats in cycles of this long; a blink shuts the eyes for the first
  // kBlinkClosedMs of each (blinks further apart than the blink detector's eight-frame memory,
  // even at a low frame rate).
  static constexpr int64_t kActionCycleMs = 1600;
  static constexpr int64_t kBlinkClosedMs = 300;

  explicit KySubjectPerformer(KyPerformance performance = {});

  // The screen's state: the current action (0 none; 1 distance, 2 blink, 3 shake, 4 nod,
  // 5 open mouth, 6 hold still under the colour flash) and the colour it shows.
  void setScreen(int32_t livingType, const KyColor& screenColor);
  // The same with the screen's prompt: while it asks the face to hold still or to come back
  // to a frontal, centred, neutral pose (the readiness checks, a detector's baseline), the
  // subject holds its neutral pose, and reacts afresh once the prompt asks for the action.
  // Asked to come nearer or to move away, it goes that way only (otherwise it tries both).
  // Asked the same outside the distance action (a check that wants the face larger), or asked
  // to move to the centre, it steps that way, a little every frame, until the prompt changes,
  // and stays where it got to.
  void setScreen(int32_t livingType, const KyColor& screenColor, const std::string& prompt);
  // The pose at this moment (milliseconds on any steadily increasing clock).
  KySubjectPose poseAt(int64_t nowMs);

 private:
  enum class Step { None, Nearer, Away, Centre };

  KySubjectPose actionPose(int32_t livingType, int64_t sinceStartMs) const;
  void followColour(KySubjectPose& pose, int64_t nowMs);
  // Moves where the subject stands by the prompt's step, for the time since the last frame.
  void stepStance(double seconds);
  void applyStance(KySubjectPose& pose) const;

  const KyPerformance performance_;
  int64_t reactionMs_ = 0;
  double jitterPhaseX_ = 0, jitterPhaseY_ = 0;
  std::mutex mutex_;
  int32_t livingType_ = 0;
  KyColor screenColor_ = KyColor::clear();
  bool actionChanged_ = false;
  bool holdingStill_ = false;
  double askedScale_ = 0;  // the scale the prompt asks for; 0: not asked
  Step step_ = Step::None;  // the step the prompt asks for outside the distance action
  // Where the subject stands: its distance as a scale, and a shift in frame pixels.
  double stanceScale_ = 1;
  double stanceX_ = 0, stanceY_ = 0;
  std::optional<int64_t> actionStartMs_;
  std::optional<int64_t> lastMs_;
  double tint_[3] = {1, 1, 1};
  double tintAmount_ = 0;
};
