// The library's UI loop on a thread of its own: the JavaScript thread is not the UI thread,
// so screens are built and sessions started by tasks posted here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class KyViewController;
class KyHostScreen;

class BridgeUIThread {
 public:
  // The one UI thread of the process, started on first use.
  static BridgeUIThread& shared();

  void post(std::function<void()> task);
  // Runs `task` on the UI thread and waits for its value.
  template <typename T>
  T call(std::function<T()> task) {
    T value{};
    waitFor([&] { value = task(); });
    return value;
  }
  // Ends the loop and waits for the thread; later posts start it again.
  void stop();

  // On the UI thread: the screen now shown. A Node process has no application window, so the
  // first call without a key window gives it a headless one, kept until stop().
  std::shared_ptr<KyViewController> shownScreen();

 private:
  BridgeUIThread() = default;
  void start();
  void waitFor(const std::function<void()>& task);

  std::mutex mutex_;
  std::shared_ptr<KyHostScreen> window_;  // touched on the UI thread only
};
