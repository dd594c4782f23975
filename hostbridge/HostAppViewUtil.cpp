/*
 * Both lookups forward to KyHostScreen: the screen now shown, either overall or starting from a
 * given controller.
 */
#include "HostAppViewUtil.h"

#include <kylivingdetection/KyHostScreen.h>

std::shared_ptr<KyViewController> HostAppViewUtil::getViewController() { return KyHostScreen::shownViewController(); }

std::shared_ptr<KyViewController> HostAppViewUtil::findCurrentShowingViewControllerFrom(
    std::shared_ptr<KyViewController> controller) {
  return KyHostScreen::shownViewControllerFrom(std::move(controller));
}
