// Fits the virtual subject's performance to its portrait: each action is tried on frames the
// warper renders, through the real face finder, predictor and detectors, at growing
// magnitudes, and performed at about 1.25 times the smallest that fires.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/virtualsubject/KyPortraitWarper.h"
#include "platform/virtualsubject/KySubjectPerformer.h"

struct KyCalibratedSubject {
  std::shared_ptr<const KyPortraitWarper> warper;
  KyPerformance performance;  // magnitudes to perform with: about 1.25 x the smallest that fires
  std::string report;         // one line per action: smallest magnitude that fired, magnitude used
};

// Loads and places the portrait (empty path: the default one; KyPortrait::place refuses a
// photograph without exactly one face, with a face too small or turned away, at once), fits
// it, settles a rest pose the detectors' pose checks accept (the head tipped, eyes that read as
// half shut drawn wider), checks that the neutral pose passes the face-readiness checks
// (level, centred, eyes open, mouth closed), and for each action finds the smallest magnitude
// that the library's own detector accepts. Empty, with error saying why, for a portrait that
// cannot pass readiness or whose action cannot be made to fire within the limits where the
// face is still found.
//
// Uses the shared detectors, which it resets before and after: call it before any session.
std::optional<KyCalibratedSubject> calibrateVirtualSubject(const std::string& portraitPath, std::string& error);

// The same for a photograph in memory.
std::optional<KyCalibratedSubject> calibrateVirtualSubject(const KyImage& photo, std::string& error);

// The same for a portrait already placed.
std::optional<KyCalibratedSubject> calibrateVirtualSubject(std::shared_ptr<const KyPortraitWarper> warper,
                                                           std::string& error);
