// The operations of KyLDCommUtilUI that touch the UI: the preview's circular mask and the key window.
#include <algorithm>
#include <cmath>

#include "platform/ui/KyShapeLayer.h"
#include "platform/ui/KyWindow.h"
#include "utils/KyLDCommUtilUI.h"

std::shared_ptr<KyShapeLayer> KyLDCommUtilUI::maskStyle(const KyRect& rect) {
  auto mask = std::make_shared<KyShapeLayer>();
  mask->setFrame({0, 0, rect.width, rect.height});
  // Fits the shorter side, 8 in: for a 300 x 200 rect the disc has radius 92 at (150, 100).
  const double radius = std::min(rect.width / 2, rect.height / 2) - 8;
  mask->setPath(KyPath::arc({rect.width / 2, rect.height / 2}, radius, 0, 2 * M_PI, true));
  mask->setFillRule(KyFillRule::NonZero);
  mask->setFillColor({0, 0, 0, 1});
  return mask;
}

std::shared_ptr<KyWindow> KyLDCommUtilUI::getKeyWindow() {
  // A snapshot; windows made or destroyed after this call do not change it.
  const std::vector<std::shared_ptr<KyWindow>> windows = KyWindow::windows();
  for (const auto& window : windows) {
    if (window->isKeyWindow()) return window;
  }
  // windows() lists oldest first, so with no key window the oldest one is returned.
  return windows.empty() ? nullptr : windows.front();
}
