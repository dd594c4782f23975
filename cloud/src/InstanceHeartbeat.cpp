/*
 * Beats once at once on its own thread, then waits `period` on the condition variable, which the
 * destructor's stop flag ends early.
 */
#include "InstanceHeartbeat.h"

InstanceHeartbeat::InstanceHeartbeat(CloudService& service, std::chrono::milliseconds period)
    : thread_([this, &service, period] { run(service, period); }) {}

InstanceHeartbeat::~InstanceHeartbeat() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

void InstanceHeartbeat::run(CloudService& service, std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  do {
    // Unlocked around the beat, so the destructor can set stop_ while a slow beat runs.
    lock.unlock();
    service.heartbeat();  // logs a database error itself, and tries again next time
    lock.lock();
  } while (!stopped_.wait_for(lock, period, [this] { return stop_; }));
}
