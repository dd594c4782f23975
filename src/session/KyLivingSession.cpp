/*
 * Answers the host's questions about the session that holds the running slot and lets the host end
 * it; when no screen is registered or its view has not loaded, current gives nothing and exit
 * returns false.
 */
#include <kylivingdetection/KyLivingSession.h>

#include "KyLivingDetectionViewController.h"
#include "KyRunningSession.h"

bool KyLivingSession::isRunning() { return KyRunningSession::isRunning(); }

std::optional<KyLivingSessionState> KyLivingSession::current() {
  std::shared_ptr<KyLivingDetectionViewController> screen = KyRunningSession::screen();
  if (!screen || !screen->isViewLoaded()) return std::nullopt;
  KyLivingSessionState state;
  state.livingType = screen->currentLivingType();
  state.actionCount = screen->livingCount();
  state.process = screen->currentProcess();
  state.prompt = screen->currentPrompt();
  state.screenColor = screen->screenColor();
  state.awaitingNotice = screen->isAwaitingFlashNotice();
  return state;
}

bool KyLivingSession::exit() {
  std::shared_ptr<KyLivingDetectionViewController> screen = KyRunningSession::screen();
  // Same path as the exit button, so the cancel result reaches the host's callback afterwards,
  // possibly only once the dismissal ends.
  if (!screen || !screen->isViewLoaded()) return false;
  screen->onExitClick();
  return true;
}
