// The detection session under way, for hosts and tools that follow or steer it: which action
// runs, its progress and prompt, the colour the screen shows; leaving it as the exit button
// does. One session runs at a time: starting another before the first has delivered its
// result is refused (KyLivingDetectionManager.h).
//
// Threads. `isRunning` from any thread; `current` and `exit` on the UI thread only.
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of it.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyLivingSession.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyColor.h>
#include <kylivingdetection/KyLivingExport.h>

#include <cstdint>
#include <optional>
#include <string>

struct KyLivingSessionState {
  int32_t livingType = 0;   // the action under way (1-6); 0 before the list is read and once it ends
  int32_t actionCount = 0;  // the number of actions in the list
  int32_t process = 0;      // the last progress value of the detectors
  std::string prompt;       // the library's text of the prompt shown now, in Chinese whatever the screen's
                            // language: KyLivingDisplayText (KyLivingLanguage.h) gives it as shown
  KyColor screenColor;      // the colour of the screen, the flash colour during the colour check
  bool awaitingNotice = false;  // the notice before the colour flash is shown: the session has not started
};

class KYLD_API KyLivingSession {
 public:
  // True from the moment a session is accepted until it has delivered its result.
  static bool isRunning();
  // The state of the detection screen, while it is shown.
  static std::optional<KyLivingSessionState> current();
  // Leaves the session as a tap on the exit button does (result code 7); false when no
  // detection screen is shown.
  static bool exit();
};
