// The common utilities that need the camera or the screen. They live in the session library, so
// they are declared here rather than beside KyLDCommUtil, which the core library carries.
#pragma once

#include <memory>

struct KyCaptureDevice;
enum class KyCaptureDevicePosition : int;
struct KyRect;
class KyShapeLayer;
class KyWindow;

class KyLDCommUtilUI {
 public:
  // The camera at that position (the last listed one when several are), set up for continuous
  // automatic exposure and locked focus where it allows; none when no camera is there.
  static std::shared_ptr<KyCaptureDevice> getCaptureDevicePosition(KyCaptureDevicePosition position);

  // UI thread. A mask layer showing only the disc of radius min(w, h) / 2 - 8 at the centre
  // of the rectangle's size (its origin is not used).
  static std::shared_ptr<KyShapeLayer> maskStyle(const KyRect& rect);
  // UI thread. The key window, else the first window, else none.
  static std::shared_ptr<KyWindow> getKeyWindow();
};
