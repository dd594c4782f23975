/*
 * Runs a stack of view controllers under a navigation bar with a title and a back button. Push and
 * pop change the stack and then call showTop, which lays out the new top view, updates the bar and
 * either swaps views at once or slides them. When the swap or slide is over, the delegate is told
 * about the current top screen, from a posted task or a one-shot timer. Each screen's parent link
 * marks it as being in a stack.
 */
#include "platform/ui/KyNavigationController.h"

#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyScreen.h"

namespace {

// The timer uses the same length as the slide animations, so it fires as they end.
KyMainLoop::Clock::duration transitionTime() {
  return std::chrono::duration_cast<KyMainLoop::Clock::duration>(std::chrono::duration<double>(kKyTransitionDuration));
}

}  // namespace

std::shared_ptr<KyNavigationController> KyNavigationController::initWithRootViewController(
    std::shared_ptr<KyViewController> root) {
  auto nav = std::make_shared<KyNavigationController>();
  // Forces loadView to build the bar before the first push, because showTop uses bar_ and the
  // labels.
  nav->view();
  // Pushing with no screen below never animates, whatever is passed.
  if (root) nav->pushViewController(root, false);
  return nav;
}

double KyNavigationController::barsBottom() const {
  return KyScreen::mainScreen().statusBarHeight() + navigationBarHeight();
}

void KyNavigationController::loadView() {
  const KyRect screen = KyScreen::mainScreen().bounds();
  auto root = std::make_shared<KyView>(screen);
  // The title is centred in the bar, with 60 points kept clear at each side; the back button
  // starts at x 8.
  root->setBackgroundColor({1, 1, 1, 1});
  bar_ = std::make_shared<KyView>(KyRect{0, 0, screen.width, barsBottom()});
  bar_->setBackgroundColor({0.97f, 0.97f, 0.97f, 1});
  const double top = KyScreen::mainScreen().statusBarHeight();
  barTitle_ = std::make_shared<KyLabel>(KyRect{60, top, screen.width - 120, navigationBarHeight()});
  barTitle_->setFont(KyFont::boldSystemFontOfSize(17));
  barTitle_->setTextAlignment(KyTextAlignment::Center);
  backButton_ = std::make_shared<KyLabel>(KyRect{8, top, 60, navigationBarHeight()});
  backButton_->setText("<");
  backButton_->setFont(KyFont::boldSystemFontOfSize(22));
  backButton_->setTextColor({0, 0.48f, 1, 1});
  // Captures the controller weakly, so the handler stored in its own back button does not keep it
  // alive.
  auto back = [weak = std::weak_ptr<KyNavigationController>(
                   std::static_pointer_cast<KyNavigationController>(shared_from_this()))] {
    if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
  };
  // Escape goes back as the button does; a hidden button (nothing to go back to) takes no keys.
  backButton_->addKeyHandler(KyKey::Escape, back);
  backButton_->addTapHandler(back);
  bar_->addSubview(barTitle_);
  bar_->addSubview(backButton_);
  root->addSubview(bar_);
  setView(root);
}

std::shared_ptr<KyViewController> KyNavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void KyNavigationController::pushViewController(const std::shared_ptr<KyViewController>& controller, bool animated) {
  // A null controller, or one whose parent link is still set (already in a stack), is ignored.
  if (!controller || controller->parent_.lock()) return;
  std::shared_ptr<KyViewController> leaving = topViewController();
  controller->parent_ = weak_from_this();
  stack_.push_back(controller);
  // Animation is used only when there is a screen to leave, so the root push is always immediate.
  showTop(leaving, animated && leaving != nullptr, true);
}

std::shared_ptr<KyViewController> KyNavigationController::popViewControllerAnimated(bool animated) {
  // Fewer than two screens means only the root is left, and the root is never popped.
  if (stack_.size() < 2) return nullptr;
  std::shared_ptr<KyViewController> leaving = stack_.back();
  stack_.pop_back();
  // Clearing the parent link lets the popped controller be pushed again later.
  leaving->parent_.reset();
  showTop(leaving, animated, false);
  return leaving;
}

// Puts the top screen's view under the bar and moves the leaving one out, sliding
// horizontally when animated; the delegate hears of it when the move is over.
void KyNavigationController::showTop(const std::shared_ptr<KyViewController>& leaving, bool animated, bool forward) {
  const std::shared_ptr<KyView>& container = view();
  const std::shared_ptr<KyViewController> top = topViewController();
  const std::shared_ptr<KyView>& shown = top->view();
  const KyRect screen = container->bounds();
  // Example: with a 20-point status bar, content starts at y 64 and is 64 points shorter than the
  // screen, unless the screen extends under the bars.
  const double y = top->extendedLayoutIncludesOpaqueBars() ? 0 : barsBottom();
  shown->setFrame({0, y, screen.width, screen.height - y});
  container->addSubview(shown);
  // The new top view is added on top of the container, so the bar is raised again to stay above
  // it.
  container->bringSubviewToFront(bar_);
  updateBar();
  std::shared_ptr<KyView> leavingView = leaving ? leaving->view() : nullptr;
  if (!animated) {
    if (leavingView) leavingView->removeFromSuperview();
    // Even without animation the delegate hears later, from a posted task, not inside the push or
    // pop call.
    KyMainLoop::shared().post([self = std::static_pointer_cast<KyNavigationController>(shared_from_this())] {
      self->notifyShown(false);
    });
    return;
  }
  const KyAnimationOptions slide{kKyTransitionDuration, 0, KyTimingCurve::EaseInOut};
  if (forward) {
    // A pushed screen starts one screen width to the right and slides to its place over the screen
    // it covers.
    shown->setTransform(KyTransform::translation(screen.width, 0));
    shown->animateTransform(KyTransform::identity(), slide);
  } else if (leavingView) {
    // On pop, the leaving view is lifted above the re-added top view but kept under the bar, and
    // then slides off to the right.
    container->bringSubviewToFront(leavingView);
    container->bringSubviewToFront(bar_);
    leavingView->animateTransform(KyTransform::translation(screen.width, 0), slide);
  }
  KyMainLoop::shared().addTimer(transitionTime(), false,
                                [self = std::static_pointer_cast<KyNavigationController>(shared_from_this()),
                                 leavingView, top] {
                                  // The leaving view is removed only if it is not the current
                                  // top's view, since a quick push may already have brought it
                                  // back. Its transform is then reset, so it shows in place if it
                                  // is shown again.
                                  if (leavingView && self->topViewController() != nullptr &&
                                      leavingView != self->topViewController()->view()) {
                                    leavingView->removeFromSuperview();
                                    leavingView->setTransform(KyTransform::identity());
                                  }
                                  self->notifyShown(true);
                                });
}

void KyNavigationController::updateBar() {
  const std::shared_ptr<KyViewController> top = topViewController();
  barTitle_->setText(top ? top->title() : "");
  backButton_->setHidden(stack_.size() < 2);
}

void KyNavigationController::notifyShown(bool animated) {
  // Reports the top at the time of the call, which may differ from the one shown when the
  // transition began.
  std::shared_ptr<KyViewController> top = topViewController();
  if (!top) return;
  if (std::shared_ptr<KyNavigationControllerDelegate> d = delegate()) d->navigationController(*this, top, animated);
}
