// One whole detection session run through the public API, as the kyld tool does it: the
// initialisation round trip with a cloud, the session on a window of its own (headless or
// in a desktop window), progress in the terminal, and the outcome with the cloud's verdict.
#pragma once

#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KyLivingDetectResult.h>
#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingSession.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SessionRunOptions {
  int32_t livingType = 6235;
  std::string sourceText = "camera";            // "camera", "camera:DEVICE" or "video:FILE"
  std::shared_ptr<KyFrameSource> frameSource;   // set: used instead of sourceText
  bool window = false;
  std::string cloudUrl;  // empty: a reference cloud on loopback
  bool record = false;
  // Sends the session video and has the reference cloud require it (otherwise a cloud kyld starts
  // itself runs with --without-video-evidence).
  bool videoPolicy = false;
  // Has the reference cloud pass frames from a physical camera only (--require-camera).
  bool requireCamera = false;
  // Lets the session run on a virtual camera (KyLivingConfig::SetIsAllowVirtualCamera).
  bool allowVirtualCamera = false;
  std::string outDir;    // session video, screenshots and the local cloud's files
  bool progress = true;  // a status line on standard error
  // The screen's texts and the status line; results keep their own msg.
  KyLivingLanguage language = KyLivingLanguage::Chinese;
  size_t maxScreenshots = 6;
  // Above 0: when the current action has not changed for this long, the run leaves the screen
  // by its exit button (an attack that never gets past an action need not wait for the timeout).
  int64_t stallLimitMs = 0;
  // Runs on the UI thread a few times a second while the screen is up.
  std::function<void(const KyLivingSessionState&)> onTick;
  // Runs on the UI thread at about the display's refresh rate while the screen is up: a virtual
  // subject watches the screen through it, and must see a colour change as soon as a face would.
  std::function<void(const KyLivingSessionState&)> watch;
};

struct SessionRunOutcome {
  std::optional<KyLivingDetectResult> result;
  std::string verdict;  // the cloud's JSON answer for an uploaded session, else ""
  std::string error;    // why the run ended without a result
  std::vector<std::string> screenshots;
  std::string videoPath;  // the recording, when kept (`record`) or sent (`videoPolicy`)
  std::string tokenColours;  // the colour sequence of the session's token
  bool gaveUp = false;          // left by the exit button after stallLimitMs
  int32_t stalledAction = 0;    // the action it was stuck at
  int exitStatus() const { return result && error.empty() ? 0 : 1; }
};

SessionRunOutcome runSession(const SessionRunOptions& options);

// The outcome as one JSON line: code, msg, data (shortened), verdict, error and paths.
std::string outcomeJson(const SessionRunOutcome& outcome);
