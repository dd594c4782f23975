// The liveness detectors on their own, for replaying recorded landmark traces and for
// calibrating test subjects: the face-readiness checks and one detector per action, fed one
// frame's landmarks at a time, as a session feeds them.
//
// Living types: 1 distance, 2 blink, 3 head shake, 4 nod, 5 mouth open, 6 colourful.
// Process values: 100 the action passed, 1-99 progress, -100 the face is ready (readiness
// checks), -99 to -95 signals of the session's pipeline, 0 and other values a prompt only.
//
// Threads. The detectors are process-wide, shared with the session under way: use them when
// no session runs. Calls may come from any thread; they never overlap each other.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyFaceRect.h>
#include <kylivingdetection/KyLandmarkEngine.h>
#include <kylivingdetection/KyLivingExport.h>

#include <cstdint>
#include <string>
#include <vector>

struct KyDetectorAnswer {
  bool showFaceOutline = false;
  int32_t process = 0;
  std::string msg;
  std::vector<std::string> colors;  // the colour check's flash colours, with its start signal
};

class KYLD_API KyLivingDetector {
 public:
  // One frame: the readiness checks while `needImage`, else the detector of `livingType`.
  // `rgb` is the frame as packed RGB (width x height x 3), read by the colour check only.
  static KyDetectorAnswer process(int32_t livingType, const std::vector<KyLandmarkPoint>& landmarks,
                                  int32_t width, int32_t height, bool needImage, const uint8_t* rgb = nullptr,
                                  const KyFaceRect& face = {});
  // Every detector back to its start; the remembered frames forgotten.
  static void reset();
  // The colour check's sequence, as a token carries it: colour digits 0-8, e.g. "012345".
  static void setColorSequence(const std::string& colors);
  // The colour check's position in its flash sequence, as the screen shows it.
  static void setColorSaveIndex(int32_t index);
  // The colour check's history (JSON text).
  static std::string colorHistory();
};
