// The device's main screen: its bounds in points, the status bar's height and the
// brightness (0..1). A desktop cannot turn its backlight up or down for one window, so the
// window shows the picture as drawn at the system's normal level and above, and dims it
// only below that level. UI thread only.
#pragma once

#include "platform/ui/KyGeometry.h"

class KyScreen {
 public:
  // The brightness the system runs at until someone changes it.
  static constexpr double kNormalBrightness = 0.5;

  static KyScreen& mainScreen();

  KyRect bounds() const { return bounds_; }
  void setBounds(KyRect bounds) { bounds_ = bounds; }
  double statusBarHeight() const { return statusBarHeight_; }
  void setStatusBarHeight(double height) { statusBarHeight_ = height; }
  double brightness() const { return brightness_; }
  void setBrightness(double brightness);

 private:
  KyRect bounds_{0, 0, 375, 812};
  double statusBarHeight_ = 44;
  double brightness_ = kNormalBrightness;
};
