// Writes a server instance's heartbeat on a thread of its own, so that the instances sharing
// its database know it is alive however busy its workers are: a claim of a live instance is
// never given again, however long its judgement takes, and one of an instance that stopped
// beating is, once it has been silent for the service's instanceGoneSeconds.
#pragma once

#include "CloudService.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class InstanceHeartbeat {
 public:
  // Beats every `period` from now until destroyed. The service must outlive it.
  InstanceHeartbeat(CloudService& service, std::chrono::milliseconds period);
  // Stops beating (the last beat stands until it is old) and joins the thread.
  ~InstanceHeartbeat();
  InstanceHeartbeat(const InstanceHeartbeat&) = delete;
  InstanceHeartbeat& operator=(const InstanceHeartbeat&) = delete;

 private:
  void run(CloudService& service, std::chrono::milliseconds period);

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};
