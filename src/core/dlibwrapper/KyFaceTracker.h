// Face rectangles between full face detections. A full detection (several times the cost of a
// landmark fit) gives the faces of a frame; while it found exactly one, each later frame's
// rectangle is the detection's rectangle moved with the landmarks fitted on the frame before,
// so a full detection needs to run only a few times a second. Its size stays the detector's.
//
// Tracking ends, and a full detection is wanted at once, when the fitted face leaves the
// frame, jumps, or grows or shrinks past what the detector's rectangle still fits; a face
// entering or leaving is otherwise seen by the periodic detection, kTrackedInterval at most
// after it happened.
//
// Thread safety: none. One instance per frame pipeline, used on that pipeline's queue.
#pragma once

#include <kylivingdetection/KyFaceRect.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "livingdetect/LDTLandmarks.h"

class KyFaceTracker {
 public:
  enum class Mode { Follow, DetectionOnly };

  // Pace of full detections while no face is tracked: every frame of a camera of up to 33 frames
  // a second, so that a face that appears is judged on the frame it appeared in (a looked-at
  // frame waits for its faces).
  static constexpr std::chrono::milliseconds kSearchInterval{30};
  // Pace while one face is tracked: a second face entering, or the face leaving, is seen this
  // late at most.
  static constexpr std::chrono::milliseconds kTrackedInterval{300};
  // Largest change of the face's size, as a ratio, that the detector's rectangle still fits.
  static constexpr double kMaxScaleChange = 1.1;
  // The rectangle stays put until the face moved this share of its width from where the
  // rectangle was placed: a rectangle that followed every jitter of the landmarks would feed
  // it back into the next fit, as the detector's coarse grid of positions does not.
  static constexpr double kStillShare = 0.04;

  // DetectionOnly: every frame gets the last detection's faces as they are (no tracking).
  explicit KyFaceTracker(Mode mode = Mode::Follow) : mode_(mode) {}

  // A full detection's faces, replacing whatever was tracked.
  void detected(std::vector<KyFaceRect> faces);
  // The faces to fit on the next frame.
  const std::vector<KyFaceRect>& faces() const { return faces_; }
  // The landmarks fitted inside faces()[0] on a frame of the given size (empty: the fit failed).
  void fitted(const LandmarkList& landmarks, int32_t frameWidth, int32_t frameHeight);

  // One face is followed from frame to frame.
  bool isTracking() const { return state_ == State::Tracking; }
  // How long the next full detection may wait: zero once tracking was lost, kTrackedInterval
  // while tracking, kSearchInterval otherwise.
  std::chrono::milliseconds detectionInterval() const;

 private:
  enum class State { Searching, Tracking, Lost };
  struct Spread {
    double x = 0, y = 0, radius = 0;  // centroid and root-mean-square distance from it
  };
  static Spread spreadOf(const LandmarkList& landmarks);
  static bool mostlyInside(const KyFaceRect& rect, int32_t frameWidth, int32_t frameHeight);
  bool keepsFollowing(const Spread& now, const KyFaceRect& moved, int32_t frameWidth, int32_t frameHeight) const;

  Mode mode_;
  State state_ = State::Searching;
  std::vector<KyFaceRect> faces_;
  KyFaceRect detectedFace_;
  bool anchored_ = false;        // the landmarks of detectedFace_ were fitted
  bool detectedInside_ = false;  // detectedFace_ lies mostly inside the frame
  Spread anchor_;                // those landmarks
  Spread last_;                  // the landmarks of the latest frame
  Spread placed_;                // the landmarks the rectangle was last placed by
};
