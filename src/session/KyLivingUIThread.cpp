#include <kylivingdetection/KyLivingUIThread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/ui/KyMainLoop.h"

namespace {

// The thread a host let the library start, and whether some thread runs the loop now.
struct LoopThreads {
  std::mutex mutex;
  std::thread own;
  std::atomic<bool> running{false};
};

LoopThreads& loopThreads() {
  static LoopThreads* threads = new LoopThreads();  // never destroyed: the loop may outlive main
  return *threads;
}

class LoopTimer final : public KyLivingTimer {
 public:
  LoopTimer(std::shared_ptr<KyTimer> timer, bool repeats) : timer_(std::move(timer)), repeats_(repeats) {}
  // A one-shot timer fires even when nobody keeps its handle.
  ~LoopTimer() override {
    if (repeats_) timer_->invalidate();
  }
  void invalidate() override { timer_->invalidate(); }

 private:
  std::shared_ptr<KyTimer> timer_;
  bool repeats_;
};

// Runs the loop on the calling thread, marked as running for as long as it does.
void runLoopHere() {
  KyMainLoop::shared().run();
  loopThreads().running = false;
}

}  // namespace

KyLivingTimer::~KyLivingTimer() = default;

bool KyLivingUIThread::run() {
  if (loopThreads().running.exchange(true)) return false;
  runLoopHere();
  return true;
}

void KyLivingUIThread::quit() { KyMainLoop::shared().quit(); }

bool KyLivingUIThread::startOwnThread() {
  std::lock_guard<std::mutex> lock(loopThreads().mutex);
  if (loopThreads().running.exchange(true)) return false;
  if (loopThreads().own.joinable()) loopThreads().own.join();  // an earlier thread that has quit
  std::promise<void> entered;
  std::future<void> ready = entered.get_future();
  loopThreads().own = std::thread([&entered] {
    KyMainLoop::shared().post([&entered] { entered.set_value(); });
    runLoopHere();
  });
  ready.wait();  // the loop has entered: isUIThread answers for it, and a quit cannot be lost
  return true;
}

void KyLivingUIThread::stopOwnThread() {
  std::lock_guard<std::mutex> lock(loopThreads().mutex);
  if (!loopThreads().own.joinable()) return;
  // Quitting from inside the loop: a quit before the loop entered would be undone by its start.
  KyMainLoop::shared().post([] { KyMainLoop::shared().quit(); });
  loopThreads().own.join();
}

void KyLivingUIThread::post(std::function<void()> task) { KyMainLoop::shared().post(std::move(task)); }

bool KyLivingUIThread::postAndWait(std::function<void()> task) {
  if (isUIThread()) {
    task();
    return true;
  }
  if (!isRunning()) return false;
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  KyMainLoop::shared().post([&task, &done] {
    task();
    done.set_value();
  });
  finished.wait();
  return true;
}

bool KyLivingUIThread::isUIThread() { return isRunning() && KyMainLoop::shared().isUIThread(); }

bool KyLivingUIThread::isRunning() { return loopThreads().running.load(); }

std::shared_ptr<KyLivingTimer> KyLivingUIThread::addTimer(std::chrono::milliseconds interval, bool repeats,
                                                          std::function<void()> task) {
  return std::make_shared<LoopTimer>(KyMainLoop::shared().addTimer(interval, repeats, std::move(task)), repeats);
}
