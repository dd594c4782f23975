// The detection screen as a session starts, without camera, token or session: for a host to
// see how the screen looks with its view style and action list, headless as a PNG picture or
// in a desktop window.
//
// Threads. Make, use and destroy a preview on the UI thread (or before any UI loop runs).
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of it.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyDetectionScreenPreview.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyLivingExport.h>

#include <cstdint>
#include <memory>
#include <string>

class KYLD_API KyDetectionScreenPreview {
 public:
  // The screen for an action list (up to four digits 1-6), pushed onto a navigation stack
  // (window switch type 1) or presented (any other type), in a window of its own.
  static std::shared_ptr<KyDetectionScreenPreview> make(int64_t windowSwitchType, int32_t livingType);
  ~KyDetectionScreenPreview();

  // The window drawn with every animation at its end, as a PNG file.
  bool writePNG(const std::string& path) const;
  // Opens a desktop window that shows the screen until the user closes it; closing makes the UI
  // loop's run return. False, with the reason in error, without a display:
  // "cannot open a desktop window (no display?)".
  bool showInDesktopWindow(std::string& error);

 private:
  struct Impl;
  explicit KyDetectionScreenPreview(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
