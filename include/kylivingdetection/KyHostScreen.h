// A host screen to start detection sessions from, for hosts without a screen stack of their
// own: a window with a plain screen inside a navigation container, so a session may be pushed
// (window switch type 1) or presented (2). Headless, it is drawn only when asked for a
// picture; as a desktop window (SDL2) it is drawn at a steady frame rate, clicks are taps,
// Escape does what a detection screen's exit button does and Enter or Space what a tap on its
// continue overlay (or on the notice before a colour flash) does; the window can be resized
// and scales the screen uniformly, centred between bars, drawn at the display's pixel density.
// Closing the desktop window makes the UI loop's run return (KyLivingUIThread::quit).
//
// Threads. Create, use and destroy a host screen on the UI thread only (KyLivingUIThread.h).
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of it.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyHostScreen.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyLivingExport.h>

#include <memory>
#include <string>

class KyViewController;

class KYLD_API KyHostScreen {
 public:
  enum class Kind { Headless, DesktopWindow };

  // Makes the window and shows it. A desktop window needs a display: without one the answer is
  // empty and error says why, one of:
  //   "cannot open a desktop window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
  //   "cannot open a desktop window on DISPLAY"   (DISPLAY: the display named in the environment)
  static std::shared_ptr<KyHostScreen> create(Kind kind, std::string& error,
                                              const std::string& title = "KyLivingDetection");
  ~KyHostScreen();
  KyHostScreen(const KyHostScreen&) = delete;
  KyHostScreen& operator=(const KyHostScreen&) = delete;

  // The screen to pass to KyLivingDetectionManager::startDetect or startDetect2.
  std::shared_ptr<KyViewController> viewController() const;

  // The screen the application shows now, from the root screen of the key window (the last
  // window made key); null without one.
  static std::shared_ptr<KyViewController> shownViewController();
  // From `screen` down to the shown one: follows presented screens, the selected tab of a tab
  // container and the top of a navigation stack.
  static std::shared_ptr<KyViewController> shownViewControllerFrom(std::shared_ptr<KyViewController> screen);
  Kind kind() const;
  // False once the user has closed the desktop window (always true headless).
  bool isOpen() const;
  // A PNG picture of what the window shows now (at the window's size), drawn as the headless
  // screen is drawn.
  bool writePNG(const std::string& path) const;

 private:
  struct Impl;
  explicit KyHostScreen(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
