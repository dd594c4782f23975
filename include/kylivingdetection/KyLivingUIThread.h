// The library's UI thread: every screen is made, changed and drawn there, and every session
// callback runs there. A host either hands a thread of its own to the loop (`run`, normally
// its main thread, until `quit`) or lets the library run the loop on a thread it starts
// (`startOwnThread`).
//
// Threads. `post`, `quit`, `isUIThread` and `addTimer` may be called from any thread; `run`
// on the thread that is to become the UI thread; `startOwnThread` and `stopOwnThread` from
// any thread but the UI thread. Tasks and timers run on the UI thread, in the order posted.
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of it.
#pragma once
// A core-only host (KYLD_CORE_ONLY comes with the core library's CMake target and pkg-config
// file) learns this when it compiles, not when it links.
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyLivingUIThread.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyLivingExport.h>

#include <chrono>
#include <functional>
#include <memory>

// A repeating or one-shot timer on the UI thread. It stops when invalidated or when the last
// copy of its handle goes away (a one-shot timer that nobody keeps still fires once).
class KYLD_API KyLivingTimer {
 public:
  virtual ~KyLivingTimer();
  virtual void invalidate() = 0;
};

class KYLD_API KyLivingUIThread {
 public:
  // Runs the UI loop on the calling thread until quit(); that thread becomes the UI thread.
  // Answers false at once when the loop is already running on another thread.
  static bool run();
  // Makes run() return after the task under way.
  static void quit();

  // Starts a thread of the library's that runs the UI loop; answers false when the loop is
  // already running.
  static bool startOwnThread();
  // Quits the loop and waits for the thread that startOwnThread started.
  static void stopOwnThread();

  // Queues a task for the UI thread.
  static void post(std::function<void()> task);
  // Runs the task on the UI thread and waits for it (runs it at once on the UI thread).
  // Needs a running loop; answers false, without running it, when none runs.
  static bool postAndWait(std::function<void()> task);
  static bool isUIThread();
  // Whether a thread runs the loop now.
  static bool isRunning();

  static std::shared_ptr<KyLivingTimer> addTimer(std::chrono::milliseconds interval, bool repeats,
                                                 std::function<void()> task);
};
