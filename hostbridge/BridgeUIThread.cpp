/*
 * Runs the library's UI loop on a thread of its own for the Node module. Posts start the loop
 * lazily, and stop drops the headless window on that thread before stopping it. shownScreen makes
 * a headless window when no screen is shown.
 */
#include "BridgeUIThread.h"

#include <kylivingdetection/KyHostScreen.h>
#include <kylivingdetection/KyLivingUIThread.h>

#include <cstdio>

BridgeUIThread& BridgeUIThread::shared() {
  static BridgeUIThread* thread = new BridgeUIThread();
  return *thread;
}

void BridgeUIThread::start() {
  // The lock keeps two callers from both starting the loop.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!KyLivingUIThread::isRunning()) KyLivingUIThread::startOwnThread();
}

void BridgeUIThread::post(std::function<void()> task) {
  start();
  KyLivingUIThread::post(std::move(task));
}

void BridgeUIThread::waitFor(const std::function<void()>& task) {
  start();
  KyLivingUIThread::postAndWait(task);
}

void BridgeUIThread::stop() {
  KyLivingUIThread::postAndWait([this] { window_.reset(); });
  std::lock_guard<std::mutex> lock(mutex_);
  KyLivingUIThread::stopOwnThread();
}

std::shared_ptr<KyViewController> BridgeUIThread::shownScreen() {
  if (std::shared_ptr<KyViewController> shown = KyHostScreen::shownViewController()) return shown;
  std::string error;
  window_ = KyHostScreen::create(KyHostScreen::Kind::Headless, error);
  // On failure the reason goes to stderr, and the answer is whatever is shown, possibly null.
  if (!window_) std::fprintf(stderr, "kylivingdetection: %s\n", error.c_str());
  return KyHostScreen::shownViewController();
}
