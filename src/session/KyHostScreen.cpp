/*
 * Creates the host's window, whose navigation container is rooted at a plain screen, and can
 * mirror it into an SDL desktop window at 30 frames per second. Impl owns the window, the bottom
 * screen and the optional desktop host, and the destructor stops the desktop host.
 * shownViewController finds the screen a user currently sees by walking down from the key window's
 * root through presentations, tab selections and navigation tops.
 */
#include <kylivingdetection/KyHostScreen.h>

#include <cstdlib>

#include "platform/ui/KyNavigationController.h"
#include "platform/ui/KyRenderer.h"
#include "platform/ui/KySDLWindowHost.h"
#include "platform/ui/KyTabBarController.h"
#include "platform/ui/KyViewController.h"
#include "platform/ui/KyWindow.h"

namespace {

constexpr double kDesktopFramesPerSecond = 30;

// Returns "WAYLAND_DISPLAY=…" or "DISPLAY=…" for the first variable that is set and non-empty,
// checking Wayland first. It returns an empty string when neither is set.
std::string displayName() {
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::string(variable) + "=" + value;
  }
  return "";
}

}  // namespace

struct KyHostScreen::Impl {
  Kind kind = Kind::Headless;
  std::shared_ptr<KyWindow> window;
  std::shared_ptr<KyViewController> screen;  // the plain screen at the bottom of the stack
  std::unique_ptr<KySDLWindowHost> desktop;
};

std::shared_ptr<KyHostScreen> KyHostScreen::create(Kind kind, std::string& error, const std::string& title) {
  auto impl = std::make_unique<Impl>();
  impl->kind = kind;
  impl->window = KyWindow::create();
  impl->screen = std::make_shared<KyViewController>();
  impl->window->setRootViewController(KyNavigationController::initWithRootViewController(impl->screen));
  impl->window->makeKeyAndVisible();
  // A headless host still has a window, so writePNG works without any display.
  if (kind == Kind::DesktopWindow) {
    const std::string display = displayName();
    // The environment is checked before SDL, so the error can name the missing variables.
    if (display.empty()) {
      error = "cannot open a desktop window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return nullptr;
    }
    impl->desktop = std::make_unique<KySDLWindowHost>(impl->window, title);
    if (!impl->desktop->isOpen()) {
      error = "cannot open a desktop window on " + display;
      return nullptr;
    }
    impl->desktop->start(kDesktopFramesPerSecond);
  }
  return std::shared_ptr<KyHostScreen>(new KyHostScreen(std::move(impl)));
}

KyHostScreen::KyHostScreen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The desktop host is stopped while the window it draws is still alive.
KyHostScreen::~KyHostScreen() {
  if (impl_->desktop) impl_->desktop->stop();
}

std::shared_ptr<KyViewController> KyHostScreen::viewController() const { return impl_->screen; }

KyHostScreen::Kind KyHostScreen::kind() const { return impl_->kind; }

// A headless host always counts as open. A desktop host counts as closed once SDL has closed or a
// close was requested.
bool KyHostScreen::isOpen() const { return !impl_->desktop || (impl_->desktop->isOpen() && !impl_->desktop->closeRequested()); }

bool KyHostScreen::writePNG(const std::string& path) const { return KyRenderer::writePNG(*impl_->window->layer(), path); }

std::shared_ptr<KyViewController> KyHostScreen::shownViewController() {
  // Only the key window is considered; with none, the result is null.
  for (const std::shared_ptr<KyWindow>& window : KyWindow::windows()) {
    if (window->isKeyWindow()) return shownViewControllerFrom(window->rootViewController());
  }
  return nullptr;
}

std::shared_ptr<KyViewController> KyHostScreen::shownViewControllerFrom(std::shared_ptr<KyViewController> screen) {
  // A presentation wins over a tab selection, which wins over a navigation top. For a navigation
  // container whose top A has presented B, the walk returns B.
  while (screen) {
    std::shared_ptr<KyViewController> next;
    if (screen->presentedViewController()) {
      next = screen->presentedViewController();
    } else if (auto tabs = std::dynamic_pointer_cast<KyTabBarController>(screen)) {
      next = tabs->selectedViewController();
    } else if (auto navigation = std::dynamic_pointer_cast<KyNavigationController>(screen)) {
      next = navigation->topViewController();
    }
    // An empty container is itself the shown screen.
    if (!next) return screen;
    screen = std::move(next);
  }
  return screen;
}
