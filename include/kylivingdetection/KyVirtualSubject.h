// The virtual subject: a stand-in for a person in front of the camera, for end-to-end tests of
// a host. One portrait (a PNG photograph of a face) is placed, fitted with the landmark model
// and calibrated once against the library's own detectors; from it come frame sources that
// perform a session: a live subject doing what the screen asks, one that ignores it, or one of
// the attacks a liveness check must refuse.
//
// Use: make a rig, hand its source to KyLivingCapture::useFrameSource before the session starts,
// and call its watch hook on the UI thread with KyLivingSession::current() as often as the screen
// may change (a 16 ms timer), so the subject sees prompts and colour flashes as a face would:
// it performs the action asked, and steps nearer, away or towards the centre when the screen
// asks for that.
//
// Threads. prepare and rig from any thread, one at a time per subject; a rig's source is read by
// the session's capture thread; its watch hook runs on the UI thread.
//
// Provided by libkylivingdetection-subject, which builds on libkylivingdetection.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyVirtualSubject.h belongs to libkylivingdetection-subject; this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KyLivingExport.h>
#include <kylivingdetection/KyLivingSession.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

enum class KySubjectKind {
  Genuine,         // performs each action when asked; the face takes on the screen's colour
  Ignoring,        // a live face that holds still whatever the screen asks
  StillPhoto,      // a frozen frame, moved only by hand tremor
  FlatPhoto,       // a printed photo turned, tilted and moved as asked: no depth, no expressions
  Replay,          // the frames of an earlier passed session played back, blind to this screen
  WholeFrameTint,  // a live performance lit by coloured light over the whole scene
  PaperMask,       // a flat print with the eyes and mouth cut out, worn before a live face: real
                   // blinks and mouth, paper that takes the screen's light, a plane when turned
  BentPrint,       // the print bent around a cylinder and turned as asked: a cylinder's parallax
  ScreenReplay,    // a passed session replayed on a phone screen: the flash is a uniform
                   // reflection on the glass, the replay's own colours follow its own session
  Rendered,        // performs as Genuine, but its frames carry no sensor noise: a face animated
                   // by a program and fed to the library in place of a camera's frames
};

// "genuine", "ignoring", "still-photo", "flat-photo", "replay", "whole-frame-tint",
// "paper-mask", "bent-print", "screen-replay", "rendered".
KYLD_API const char* kySubjectKindName(KySubjectKind kind);
KYLD_API std::optional<KySubjectKind> kySubjectKindNamed(const std::string& name);

// What stands before the camera for one session.
struct KySubjectRig {
  std::shared_ptr<KyFrameSource> source;
  // Empty for subjects blind to the screen.
  std::function<void(const KyLivingSessionState&)> watch;
};

class KYLD_API KyVirtualSubject {
 public:
  // portraitPath empty: the default portrait (a public-domain photograph); otherwise a PNG or
  // JPEG photograph of one frontal face, best 150 pixels wide or more. The face is scaled,
  // levelled and placed where the readiness checks want it; eyes that read as half shut are
  // drawn wider and a face the detectors see as tipped is tipped back, at rest.
  // Empty, with error saying why:
  //  - at once, before any calibration: the file cannot be read ("cannot read ..."), "no face
  //    found in the portrait", "several faces in the portrait (N): ...", "the face is too
  //    small: ...", "the face is not frontal: ...";
  //  - when its rest pose cannot be settled ("the eyes count as closed: ...", "the face cannot
  //    be tipped ..."), it cannot pass the readiness checks ("the portrait cannot pass the
  //    face-readiness check: ...") or an action cannot be made to fire ("a nod does not fire
  //    ...").
  static std::optional<KyVirtualSubject> prepare(const std::string& portraitPath, std::string& error);

  // A subject of this kind; the seed varies its tremor, timing and sensor noise. A Replay or
  // ScreenReplay plays the last Genuine session made from this subject (held still if there was
  // none yet).
  KySubjectRig rig(KySubjectKind kind, uint64_t seed);

  // How the portrait was placed (and its rest pose settled, when it needed to be), then what
  // calibration measured, one line per action.
  const std::string& calibrationReport() const;

 private:
  struct Impl;
  explicit KyVirtualSubject(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};
