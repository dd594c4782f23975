// The one detection session a process runs at a time. A start claims the slot before it looks
// at the token; the detection screen it creates is attached to the slot and gives it back when
// it delivers its result (or, never having delivered one, when it goes away).
#pragma once

#include <memory>

class KyLivingDetectionViewController;

class KyRunningSession {
 public:
  // Any thread: takes the slot; false when a session holds it.
  static bool claim();
  // Any thread: gives back a slot claimed by a start that made no screen.
  static void release();
  // UI thread: the screen of the claimed session.
  static void attach(const std::shared_ptr<KyLivingDetectionViewController>& screen);
  // Any thread: gives back the slot if `screen` holds it; later calls change nothing.
  static void releaseFor(const KyLivingDetectionViewController* screen);

  static bool isRunning();
  // UI thread: the attached screen while it lives.
  static std::shared_ptr<KyLivingDetectionViewController> screen();
};
