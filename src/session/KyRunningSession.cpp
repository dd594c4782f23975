/*
 * Keeps one process-wide slot, guarded by a single mutex, that records whether a detection session
 * runs and which screen owns it. A start calls claim, then attach with the screen it built; the
 * screen later calls releaseFor with itself, and a start that built no screen calls release
 * instead. Every entry point takes the mutex, so these calls may race from different threads.
 */
#include "KyRunningSession.h"

#include <atomic>
#include <mutex>

namespace {

struct Slot {
  std::mutex mutex;
  bool running = false;
  // Kept beside the weak pointer so releaseFor can match by identity even from the screen's
  // destructor, when the weak pointer can no longer be locked.
  const KyLivingDetectionViewController* owner = nullptr;
  std::weak_ptr<KyLivingDetectionViewController> screen;
};

Slot& slot() {
  static Slot* shared = new Slot();  // never destroyed: screens may give it back at exit
  return *shared;
}

}  // namespace

bool KyRunningSession::claim() {
  std::lock_guard<std::mutex> lock(slot().mutex);
  if (slot().running) return false;
  slot().running = true;
  slot().owner = nullptr;
  slot().screen.reset();
  return true;
}

void KyRunningSession::release() {
  std::lock_guard<std::mutex> lock(slot().mutex);
  slot().running = false;
  slot().owner = nullptr;
  slot().screen.reset();
}

void KyRunningSession::attach(const std::shared_ptr<KyLivingDetectionViewController>& screen) {
  std::lock_guard<std::mutex> lock(slot().mutex);
  slot().owner = screen.get();
  slot().screen = screen;
}

void KyRunningSession::releaseFor(const KyLivingDetectionViewController* screen) {
  std::lock_guard<std::mutex> lock(slot().mutex);
  // A null pointer, a screen that is not the owner, or a second call after the slot is free all
  // return with nothing changed.
  if (!slot().running || screen == nullptr || slot().owner != screen) return;
  slot().running = false;
  slot().owner = nullptr;
  slot().screen.reset();
}

bool KyRunningSession::isRunning() {
  std::lock_guard<std::mutex> lock(slot().mutex);
  return slot().running;
}

std::shared_ptr<KyLivingDetectionViewController> KyRunningSession::screen() {
  std::lock_guard<std::mutex> lock(slot().mutex);
  return slot().screen.lock();
}
