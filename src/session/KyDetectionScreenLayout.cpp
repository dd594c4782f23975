/*
 * Stacks the exit button, title, camera area and action list top-down from the status bar, with
 * fixed heights and a centred 250-point camera square.
 */
#include "KyDetectionScreenLayout.h"

namespace {
constexpr double kCameraSide = 250;
}  // namespace

KyDetectionScreenFrames KyLayOutDetectionScreen(double screenWidth, double statusBarHeight,
                                               double navigationBarHeight, int64_t windowSwitchType) {
  KyDetectionScreenFrames frames;
  double y = statusBarHeight;
  if (windowSwitchType == 1) y += navigationBarHeight + 20;
  if (windowSwitchType == 2) {
    frames.exitButton = KyRect{0, y, 200, 40};
    y += 60;
  }
  frames.titleLabel = {0, y, screenWidth, 40};
  y += 40;
  const double x = (screenWidth - kCameraSide) / 2;
  frames.cameraArea = {x, y + 10, kCameraSide, kCameraSide};
  frames.finishView = {x, y, kCameraSide, kCameraSide};
  // For example, with status bar 20, type 2 and width 390: exit at y 20, title at 80, finish view
  // at 120, camera at x 70 and y 130, and the action list at 400.
  y += 260;
  frames.actionListY = y + 20;
  return frames;
}
