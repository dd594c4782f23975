// What stands before the camera in a virtual session: a live subject that performs what the
// screen asks, one that ignores it, or one of the attacks on a liveness check, each a frame
// source of the same warp engine plus the hook that lets it watch the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/KyCaptureDevice.h"
#include "platform/virtualsubject/KySubjectCalibration.h"

class KyLivingDetectionViewController;

enum class SubjectKind {
  Genuine,         // performs each action when asked; the face takes on the screen's colour
  Ignoring,        // a live face that holds still whatever the screen asks
  StillPhoto,      // a frozen frame, moved only by hand tremor
  FlatPhoto,       // a printed photo turned, tilted and moved as asked: no depth, no expressions
  Replay,          // the frames of an earlier passed session played back, blind to this screen
  WholeFrameTint,  // a live performance lit by coloured light over the whole scene
};

const char* subjectKindName(SubjectKind kind);

// The source texts "virtual" and "virtual:PORTRAIT" name a virtual subject.
bool isVirtualSource(const std::string& source);
// The portrait such a text names ("" for the default one).
std::string portraitOfVirtualSource(const std::string& source);
std::optional<SubjectKind> subjectKindNamed(const std::string& name);

struct SubjectRig {
  KyCaptureDevice device;
  // Runs on the UI thread, as often as the screen can change, while the screen is up.
  std::function<void(KyLivingDetectionViewController&)> watch;
};

// One portrait, placed and calibrated once, from which any number of sessions' subjects are made.
class VirtualSubject {
 public:
  // portraitPath empty: the default portrait. Empty, with error set, for a portrait that cannot
  // pass the readiness checks or perform the actions.
  static std::optional<VirtualSubject> prepare(const std::string& portraitPath, std::string& error);

  // A subject of this kind; the seed varies its tremor, timing and sensor noise. A Replay plays
  // the last Genuine session made from this subject (held still if there was none yet).
  SubjectRig rig(SubjectKind kind, uint64_t seed);

  const std::string& calibrationReport() const { return calibrated_.report; }

 private:
  struct Recording;
  explicit VirtualSubject(KyCalibratedSubject calibrated);

  KyCalibratedSubject calibrated_;
  std::shared_ptr<Recording> lastGenuine_;
};
