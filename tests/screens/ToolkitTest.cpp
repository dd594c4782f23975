// The UI layer under the screens: the UI loop and queues, animations, containers,
// presentation and windows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ScreenTestSupport.h"
#include "platform/dispatch/KyConcurrentQueue.h"
#include "platform/ui/KyNavigationController.h"
#include "platform/ui/KyTabBarController.h"
#include "platform/ui/KyWindow.h"
#include "utils/KyLDCommUtilUI.h"

namespace {

TEST(MainLoop, RunsPostsFromAnyThreadInOrderOnTheUIThread) {
  // Empties any posts left by earlier tests, so that `order` collects only this test's five
  // values.
  drainUI();
  std::vector<int> order;
  std::atomic<int> offThread{0};
  // The posts come from a thread other than the UI thread; `order` is written only by the
  // closures, which are run on the UI thread after the join.
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) {
      // `i` is captured by value so each closure keeps its own index, 0 to 4.
      KyMainLoop::shared().post([&, i] {
        if (!KyMainLoop::shared().isUIThread()) ++offThread;
        order.push_back(i);
      });
    }
  });
  // Joining first means all five posts are queued before the UI loop starts running them.
  poster.join();
  drainUI();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(offThread, 0);
}

TEST(MainLoop, RepeatingTimerFiresUntilInvalidated) {
  int ticks = 0;
  std::shared_ptr<KyTimer> timer;
  // A repeating 1 ms timer; the closure reads `timer` by reference, and the loop is run only after
  // `addTimer` has returned and `timer` is set.
  timer = KyMainLoop::shared().addTimer(std::chrono::milliseconds(1), true, [&] {
    if (++ticks == 3) timer->invalidate();
  });
  ASSERT_TRUE(runUIUntil([&] { return !timer->isValid(); }));
  // Runs the loop 20 ms more with a predicate that is never true, so an invalidated timer would
  // have time to fire again; `ticks` staying at 3 shows it did not.
  KyMainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(ticks, 3);
}

TEST(ConcurrentQueue, RunsTasksOnBackgroundWorkers) {
  std::atomic<int> done{0};
  std::atomic<bool> onCaller{false};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 8; ++i) {
    KyConcurrentQueue::shared().async([&] {
      if (std::this_thread::get_id() == caller) onCaller = true;
      ++done;
    });
  }
  // `done` is atomic because the workers increment it concurrently; the UI loop is run while
  // waiting for all eight.
  ASSERT_TRUE(runUIUntil([&] { return done == 8; }));
  EXPECT_FALSE(onCaller);
}

TEST(Animation, ShowsTheValueBetweenOldAndNewWhileRunningAndTheNewOneAfter) {
  auto layer = std::make_shared<KyLayer>();
  // One second, no delay, linear: from a presented value near 1, the value at 500 ms is about 0.5,
  // hence the 0.4 to 0.6 window below.
  layer->animateOpacity(0, {1.0, 0, KyTimingCurve::Linear});
  EXPECT_EQ(layer->opacity(), 0);  // the model value changes at once
  const auto start = std::chrono::steady_clock::now();
  // `start` is taken just after the animation began, so this lands slightly past its middle; the
  // window allows for that.
  const double midway = layer->presentationOpacity(start + std::chrono::milliseconds(500));
  EXPECT_GT(midway, 0.4);
  EXPECT_LT(midway, 0.6);
  // Two seconds is past the one-second duration, so the model value 0 shows.
  EXPECT_EQ(layer->presentationOpacity(start + std::chrono::seconds(2)), 0);
  EXPECT_EQ(layer->presentationOpacity(std::nullopt), 0);
  bool replacedFinished = true, secondFinished = false;
  // Each new opacity animation replaces the running one and calls the replaced one's completion
  // with false, leaving one animation.
  layer->animateOpacity(1, {1.0, 0, KyTimingCurve::Linear}, [&](bool f) { replacedFinished = f; });
  layer->animateOpacity(0.5, {1.0, 0, KyTimingCurve::Linear}, [&](bool f) { secondFinished = f; });
  EXPECT_FALSE(replacedFinished);
  EXPECT_EQ(layer->animationCount(), 1u);
  // Finishing ends the remaining animation with true.
  layer->finishAnimations();
  EXPECT_TRUE(secondFinished);
}

// Keeps every controller the navigation controller reports as shown, in order.
class Recorder : public KyNavigationControllerDelegate {
 public:
  std::vector<std::shared_ptr<KyViewController>> shown;
  void navigationController(KyNavigationController&, const std::shared_ptr<KyViewController>& vc, bool) override {
    shown.push_back(vc);
  }
};

TEST(NavigationContainer, TellsTheDelegateWhenEachScreenHasBeenShown) {
  auto root = std::make_shared<KyViewController>();
  auto detail = std::make_shared<KyViewController>();
  auto nav = KyNavigationController::initWithRootViewController(root);
  auto recorder = std::make_shared<Recorder>();
  nav->setDelegate(recorder);
  // Lets the root's own report arrive, then clears it so only the push and pop are counted.
  drainUI();
  recorder->shown.clear();

  nav->pushViewController(detail, true);
  EXPECT_EQ(detail->navigationController(), nav);
  EXPECT_TRUE(recorder->shown.empty());  // only once the slide has ended
  ASSERT_TRUE(runUIUntil([&] { return !recorder->shown.empty(); }));
  EXPECT_EQ(recorder->shown.back(), detail);
  // Once the push has ended, the covered root's view is detached.
  EXPECT_EQ(root->view()->superview(), nullptr);

  EXPECT_EQ(nav->popViewControllerAnimated(true), detail);
  ASSERT_TRUE(runUIUntil([&] { return recorder->shown.size() == 2; }));
  EXPECT_EQ(recorder->shown.back(), root);
  EXPECT_EQ(detail->navigationController(), nullptr);
  EXPECT_EQ(detail->view()->superview(), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(Presentation, PresentsOverTheWindowAndDismissesWithCompletions) {
  auto window = KyWindow::create();
  auto root = std::make_shared<KyViewController>();
  window->setRootViewController(root);
  auto shown = std::make_shared<KyViewController>();
  bool presented = false, dismissed = false;
  // The presented view is attached to the window at once; the completion runs only once the loop
  // has run the animation.
  root->presentViewController(shown, true, [&] { presented = true; });
  EXPECT_EQ(shown->view()->superview(), window);
  ASSERT_TRUE(runUIUntil([&] { return presented; }));
  EXPECT_EQ(root->presentedViewController(), shown);
  EXPECT_EQ(shown->presentingViewController(), root);
  EXPECT_EQ(shown->window(), window);

  // The completion is checked only after `drainUI`, so it may arrive through the UI loop even
  // without animation.
  shown->dismissViewControllerAnimated(false, [&] { dismissed = true; });
  drainUI();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(shown->view()->superview(), nullptr);
}

TEST(TabContainer, ShowsTheSelectedScreenOnly) {
  auto tabs = std::make_shared<KyTabBarController>();
  auto first = std::make_shared<KyViewController>();
  auto second = std::make_shared<KyViewController>();
  tabs->setViewControllers({first, second});
  EXPECT_EQ(tabs->selectedViewController(), first);
  tabs->setSelectedIndex(1);
  // Index 7 is out of range for two tabs, and the selection stays at 1.
  tabs->setSelectedIndex(7);
  EXPECT_EQ(tabs->selectedViewController(), second);
  EXPECT_EQ(second->view()->superview(), tabs->view());
  EXPECT_EQ(first->view()->superview(), nullptr);
  EXPECT_EQ(second->tabBarController(), tabs);
}

TEST(KeyWindow, IsTheKeyOneElseTheFirst) {
  auto first = KyWindow::create();
  auto second = KyWindow::create();
  // No window has been made key yet, and the first created one is returned.
  EXPECT_EQ(KyLDCommUtilUI::getKeyWindow(), first);
  second->makeKeyAndVisible();
  EXPECT_EQ(KyLDCommUtilUI::getKeyWindow(), second);
  first->makeKeyAndVisible();
  // Making `first` key takes the key state from `second`.
  EXPECT_FALSE(second->isKeyWindow());
  EXPECT_EQ(KyLDCommUtilUI::getKeyWindow(), first);
}

}  // namespace
