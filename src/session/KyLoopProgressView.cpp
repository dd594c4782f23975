/*
 * Draws a progress ring with a gap at the bottom and eases it toward a target. A full ring in the
 * style's background colour lies under two gradient halves, which are masked by a second ring
 * whose stroke end shows the progress. updateProcess sets the target and starts at most one easing
 * run on the concurrent queue; that run posts each stroke end to the UI loop.
 */
#include "KyLoopProgressView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/dispatch/KyConcurrentQueue.h"
#include "platform/ui/KyMainLoop.h"
#include "utils/ImageUtil.h"

namespace {

// From 0.6 pi to 2.4 pi clockwise: a gap of 36 degrees centred at the bottom.
KyPath ringPath(KySize size) {
  // Example: a view 100 wide gets centre (50, 50) and radius 46.
  return KyPath::arc({size.width / 2, size.height / 2}, size.width / 2 - 4, 0.6 * M_PI, 2.4 * M_PI, true);
}

std::shared_ptr<KyShapeLayer> ringLayer(KySize size, float lineWidth, KyColor stroke, double strokeEnd) {
  auto ring = std::make_shared<KyShapeLayer>();
  ring->setFrame({0, 0, size.width, size.height});
  ring->setPath(ringPath(size));
  ring->setFillColor(KyColor::clear());
  ring->setLineWidth(lineWidth);
  ring->setStrokeColor(stroke);
  ring->setLineCap(KyLineCap::Round);
  ring->setStrokeStart(0);
  ring->setStrokeEnd(strokeEnd);
  return ring;
}

}  // namespace

std::shared_ptr<KyLoopProgressView> KyLoopProgressView::initWithFrame(KyRect rect) {
  auto ring = std::make_shared<KyLoopProgressView>(rect);
  KyLivingDelegateManager::Instance()->addDelegate(ring);
  return ring;
}

KyLoopProgressView::KyLoopProgressView(KyRect rect) : KyView(rect), g_livingViewStyle(KyLivingViewStyle::shareInstance()) {
  setBackgroundColor(KyColor::clear());
  buildLayers(rect);
}

void KyLoopProgressView::buildLayers(KyRect rect) {
  const KySize size = rect.size();
  const float width = g_livingViewStyle->getProgressWidth();
  // The front ring is never added as a sublayer: it only masks the gradients, so its stroke end
  // decides how much gradient shows.
  layer()->addSublayer(ringLayer(size, width, g_livingViewStyle->getProgressBgColor(), 1));
  frontProgressLayer_ = ringLayer(size, width, g_livingViewStyle->getTextColor(), 0);

  const KyColor start = g_livingViewStyle->getProgressStaGradient();
  const KyColor end = g_livingViewStyle->getProgressEndGradient();
  const KyColor middle = ImageUtil::computerMiddleColor(start, end);
  const double w = size.width, h = size.height;
  leftGradientLayer_ = std::make_shared<KyGradientLayer>();
  // Example: with w = 100 the left half spans x -10 to 50 and the right half 50 to 110, meeting at
  // the centre on the shared middle colour.
  leftGradientLayer_->setFrame({-10, -10, w / 2 + 10, h + 20});
  leftGradientLayer_->setColors({start, middle});
  leftGradientLayer_->setLocations({0, 0.9});
  leftGradientLayer_->setStartPoint({0, 1});
  leftGradientLayer_->setEndPoint({1, 0});
  rightGradientLayer_ = std::make_shared<KyGradientLayer>();
  rightGradientLayer_->setFrame({w / 2, -10, w / 2 + 10, h + 20});
  rightGradientLayer_->setColors({middle, end});
  rightGradientLayer_->setLocations({0.1, 1});
  rightGradientLayer_->setStartPoint({0, 0});
  rightGradientLayer_->setEndPoint({1, 1});
  fatherGradientLayer_ = std::make_shared<KyLayer>();
  fatherGradientLayer_->setFrame({0, 0, w + 20, h + 20});
  fatherGradientLayer_->addSublayer(leftGradientLayer_);
  fatherGradientLayer_->addSublayer(rightGradientLayer_);
  fatherGradientLayer_->setMask(frontProgressLayer_);
  layer()->addSublayer(fatherGradientLayer_);
}

void KyLoopProgressView::updateProcess(float value) {
  const auto old = static_cast<int32_t>(std::trunc(_targetProcess * 100));
  // Example: a target of 0.42 gives 42; a value of 45 is dropped, while 47 sets the target to
  // 0.47.
  if (value == static_cast<float>(old) || std::fabs(static_cast<float>(old) - value) < 5) return;
  _targetProcess = std::clamp(value / 100, 0.0f, 1.0f);
  if (isAniActive.exchange(true)) return;  // the running easing picks up the new target
  auto self = std::static_pointer_cast<KyLoopProgressView>(shared_from_this());
  KyConcurrentQueue::shared().async([self] { self->runEasing(); });
}

// Each step covers half of the remaining distance, one step per 1/24 s.
void KyLoopProgressView::runEasing() {
  size_t steps = 0;
  while (true) {
    const float step = (_targetProcess - _currentProcess) * 0.5f;
    // From 0 to 1 the steps are 0.5, 0.25, and so on: 13 are shown before one falls under 0.0001.
    if (std::fabs(step) < 0.0001f) break;
    _currentProcess = _currentProcess + step;
    showProgress(_currentProcess);
    ++steps;
    std::this_thread::sleep_for(std::chrono::duration<double>(kStepSeconds));
  }
  _currentProcess = _targetProcess.load();
  showProgress(_currentProcess);
  lastRunSteps_ = steps;
  isAniActive = false;
}

void KyLoopProgressView::showProgress(float fraction) {
  std::shared_ptr<KyShapeLayer> mask = frontProgressLayer_;
  // Only the mask's stroke end changes; the copied pointer keeps the layer alive until the posted
  // task runs.
  KyMainLoop::shared().post([mask, fraction] { mask->setStrokeEnd(fraction); });
}
