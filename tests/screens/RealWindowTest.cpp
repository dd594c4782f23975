// The detection screen in a real SDL2 window on an X server of its own (Xvfb): it opens,
// shows the same picture as the headless drawing, takes a tap, and closes cleanly.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>
#include <string>

#include "KyDetectionScreenStage.h"
#include "KyLivingDetectionViewController.h"
#include "platform/camera/KyCaptureDevice.h"
#include "platform/camera/KyScriptedFrameSource.h"
#include "ScreenTestSupport.h"
#include "platform/ui/KyRenderer.h"
#include "platform/ui/KyScreen.h"
#include "platform/ui/KySDLWindowHost.h"

extern char** environ;

// Present in sanitizer builds only.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// An Xvfb server on the first free display, stopped when this goes away.
class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "480x900x24", "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    close(fds[1]);
    // Xvfb writes the display number and a line break once it accepts clients.
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number_ += c;
    close(fds[0]);
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && !number_.empty(); }
  std::string display() const { return ":" + number_; }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

// The X11 client libraries that SDL loads keep allocations past SDL_Quit and are unloaded
// by then, so the leak checker cannot even name them: allocations made while the window
// exists are left out of leak checking.
class IgnoreDisplayLibraryLeaks {
 public:
  IgnoreDisplayLibraryLeaks() {
    if (__lsan_disable) __lsan_disable();
  }
  ~IgnoreDisplayLibraryLeaks() {
    if (__lsan_enable) __lsan_enable();
  }
};

bool xvfbInstalled() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

double differingShare(const KyUIImage& a, const KyUIImage& b) {
  const int w = static_cast<int>(a.size().width), h = static_cast<int>(a.size().height);
  size_t differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba8 p = pixelAt(a, x, y), q = pixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) ++differing;
    }
  }
  return static_cast<double>(differing) / (w * h);
}

// The largest difference of any one channel of any pixel between two pictures of one size.
int largestChannelDifference(const KyUIImage& a, const KyUIImage& b) {
  const int w = static_cast<int>(a.size().width), h = static_cast<int>(a.size().height);
  int largest = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba8 p = pixelAt(a, x, y), q = pixelAt(b, x, y);
      largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  }
  return largest;
}

// KYLD_WINDOW_PICTURES=PREFIX keeps what the window showed and the headless drawing as
// PREFIX-window.png and PREFIX-headless.png, to be looked at side by side.
void keepPicturesForComparison(const KyUIImage& shown, const KyUIImage& headless) {
  const char* prefix = std::getenv("KYLD_WINDOW_PICTURES");
  if (prefix == nullptr || *prefix == '\0') return;
  const std::string base = prefix;
  EXPECT_EQ(cairo_surface_write_to_png(shown.surface(), (base + "-window.png").c_str()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_surface_write_to_png(headless.surface(), (base + "-headless.png").c_str()), CAIRO_STATUS_SUCCESS);
}

void pushEvent(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

// The screen opens at the system's normal brightness and returns to it after the colour
// flash, which raises it to full: at both the window must show exactly the headless picture.
// Only a host that turns the brightness below normal gets a darker window.
TEST(RealWindow, ShowsTheHeadlessPictureFromTheNormalBrightnessUp) {
  if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  XvfbServer server;
  ASSERT_TRUE(server.running());
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  KyScreen::mainScreen().setBrightness(KyScreen::kNormalBrightness);

  auto stage = KyDetectionScreenStage::make(2, 6235);
  const auto headless = KyRenderer::snapshot(*stage->window()->layer());
  const Rgba8 plainWhite = pixelAt(*headless, 300, 700);
  ASSERT_EQ(plainWhite.r, 255);
  {
    IgnoreDisplayLibraryLeaks ignore;
    KySDLWindowHost host(stage->window(), "KyLivingDetection");
    ASSERT_TRUE(host.isOpen());

    struct Case {
      const char* level;
      double brightness;
      bool asDrawn;
    };
    const Case cases[] = {
        {"normal, as the screen opens and after the flash", KyScreen::kNormalBrightness, true},
        {"full, during the colour flash", 1, true},
        {"between normal and full", 0.75, true},
        {"below normal, turned down by the host", 0.2, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.level);
      KyScreen::mainScreen().setBrightness(c.brightness);
      ASSERT_TRUE(host.renderFrame());
      const auto shown = host.readBack();
      ASSERT_EQ(shown->size(), headless->size());
      if (c.brightness == KyScreen::kNormalBrightness) keepPicturesForComparison(*shown, *headless);
      if (c.asDrawn) {
        EXPECT_LE(largestChannelDifference(*shown, *headless), 2);
      } else {
        EXPECT_LT(pixelAt(*shown, 300, 700).r, plainWhite.r - 40);
      }
    }
  }
  KyScreen::mainScreen().setBrightness(KyScreen::kNormalBrightness);
}

TEST(RealWindow, OpensRendersTakesATapAndClosesCleanly) {
  if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  XvfbServer server;
  ASSERT_TRUE(server.running());
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  KyScreen::mainScreen().setBrightness(1);

  std::shared_ptr<KyDetectionScreenStage> stage;
  bool exited = false;
  stage = KyDetectionScreenStage::make(2, 6235, {[&] {
    exited = true;
    stage->controller()->dismissViewControllerAnimated(false);
  }, nullptr});
  {
    IgnoreDisplayLibraryLeaks ignore;
    KySDLWindowHost host(stage->window(), "KyLivingDetection");
    ASSERT_TRUE(host.isOpen());
    ASSERT_TRUE(host.renderFrame());
    auto shown = host.readBack();
    auto headless = KyRenderer::snapshot(*stage->window()->layer());
    ASSERT_EQ(shown->size(), headless->size());
    EXPECT_LT(differingShare(*shown, *headless), 0.001);

    // A click on the exit button goes through the window to the screen's handler.
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONUP;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 50;
    click.button.y = 64;
    pushEvent(click);
    ASSERT_TRUE(host.renderFrame());
    EXPECT_TRUE(exited);
    drainUI();

    // Brightness turned below normal darkens the window; the frame loop stops when the window is closed.
    KyScreen::mainScreen().setBrightness(0.1);
    host.start(60);
    KyMainLoop::shared().addTimer(std::chrono::milliseconds(50), false, [] {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    auto guard = KyMainLoop::shared().addTimer(std::chrono::seconds(20), false, [] { KyMainLoop::shared().quit(); });
    KyMainLoop::shared().run();
    guard->invalidate();
    EXPECT_GE(host.framesDrawn(), 3u);  // at least one from the frame loop
    EXPECT_FALSE(host.renderFrame());
    const Rgba8 corner = pixelAt(*host.readBack(), 300, 700);  // the plain white screen under it, dimmed
    EXPECT_LT(corner.r, 128);
    EXPECT_GT(corner.r, 40);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  KyScreen::mainScreen().setBrightness(0.5);
}

// Sets up a display of its own for one test, and clears it afterwards.
class OnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    server_ = std::make_unique<XvfbServer>();
    ASSERT_TRUE(server_->running());
    setenv("DISPLAY", server_->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    KyScreen::mainScreen().setBrightness(KyScreen::kNormalBrightness);
  }

 private:
  std::unique_ptr<XvfbServer> server_;
};

SDL_Event keyDown(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.state = SDL_PRESSED;
  return event;
}

// Escape on the keyboard does what the exit button does: a real session, presented in a real
// window, ends with the exit code.
TEST_F(OnXvfb, EscapeEndsTheSessionWithTheExitCode) {
  KyCaptureDevices::setDevices({KyCaptureDevice::scripted(std::make_shared<KyScriptedFrameSource>())});
  auto window = KyWindow::create();
  auto father = std::make_shared<KyViewController>();
  auto controller = KyLivingDetectionViewController::initAndSetFatherView(father);
  controller->setLivingType(25);
  controller->setToken("tokenABCDEFGHIJKLMNOP");
  controller->setWindowSwitchType(2);
  std::vector<KyLivingDetectResult> results;
  controller->setCallback([&](const KyLivingDetectResult& result) { results.push_back(result); });
  window->setRootViewController(father);
  window->makeKeyAndVisible();
  father->presentViewController(controller, false);
  drainUI();
  {
    IgnoreDisplayLibraryLeaks ignore;
    KySDLWindowHost host(window, "KyLivingDetection");
    ASSERT_TRUE(host.isOpen());
    ASSERT_TRUE(host.renderFrame());
    // Enter with no continue overlay shown answers nothing; Escape leaves.
    pushEvent(keyDown(SDLK_RETURN));
    ASSERT_TRUE(host.renderFrame());
    drainUI();
    EXPECT_TRUE(results.empty());
    pushEvent(keyDown(SDLK_ESCAPE));
    ASSERT_TRUE(host.renderFrame());
    ASSERT_TRUE(runUIUntil([&] { return !results.empty(); }));
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.front().code(), KLD_CANCEL);
  EXPECT_EQ(results.front().msg(), "用户主动退出");
  controller->stopRunning();
  drainUI();
  KyCaptureDevices::useSystemDevices();
}

// Enter and Space do what a tap on the continue overlay does, once it is shown.
TEST_F(OnXvfb, EnterAndSpaceTapTheContinueOverlay) {
  int continues = 0;
  auto stage = KyDetectionScreenStage::make(2, 6235, {nullptr, [&] { ++continues; }});
  IgnoreDisplayLibraryLeaks ignore;
  KySDLWindowHost host(stage->window(), "KyLivingDetection");
  ASSERT_TRUE(host.isOpen());
  pushEvent(keyDown(SDLK_SPACE));
  ASSERT_TRUE(host.renderFrame());
  EXPECT_EQ(continues, 0);
  stage->screen()->showContinueOverlay();
  for (SDL_Keycode key : {SDLK_RETURN, SDLK_SPACE, SDLK_KP_ENTER}) pushEvent(keyDown(key));
  ASSERT_TRUE(host.renderFrame());
  EXPECT_EQ(continues, 3);
}

// A resized window shows the screen scaled by one factor in both directions, centred between
// black bars: exactly the headless drawing at that scale. Clicks land where the scaled
// exit button is drawn.
TEST_F(OnXvfb, ResizedWindowScalesTheLayoutUniformlyAndLetterboxes) {
  bool exited = false;
  auto stage = KyDetectionScreenStage::make(2, 6235, {[&] { exited = true; }, nullptr});
  IgnoreDisplayLibraryLeaks ignore;
  KySDLWindowHost host(stage->window(), "KyLivingDetection");
  ASSERT_TRUE(host.isOpen());
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{300, 812}, Case{375, 500}, Case{450, 880}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SDL_SetWindowSize(host.sdlWindow(), c.width, c.height);
    ASSERT_TRUE(runUIUntil([&] {
      host.renderFrame();
      const auto shown = host.readBack();
      return shown->size().width == c.width && shown->size().height == c.height;
    }));
    const KySDLWindowHost::Placement p = host.placement();
    EXPECT_NEAR(p.scale, std::min(c.width / 375.0, c.height / 812.0), 1e-9);
    const auto shown = host.readBack();
    const auto scaled = KyRenderer::snapshot(*stage->window()->layer(), p.scale);
    // Whole pixels only: the last partial row or column blends with the bar.
    const int w = static_cast<int>(375 * p.scale), h = static_cast<int>(812 * p.scale);
    int largest = 0;
    for (int y = 0; y < h && y + p.y < c.height; ++y) {
      for (int x = 0; x < w && x + p.x < c.width; ++x) {
        const Rgba8 a = pixelAt(*shown, x + static_cast<int>(p.x), y + static_cast<int>(p.y));
        const Rgba8 b = pixelAt(*scaled, x, y);
        largest = std::max({largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    }
    EXPECT_LE(largest, 2);
    // The bars: black where the screen does not reach.
    if (p.x >= 1) {
      EXPECT_EQ(pixelAt(*shown, 0, c.height / 2).r, 0);
    }
    if (p.y >= 1) {
      EXPECT_EQ(pixelAt(*shown, c.width / 2, 0).g, 0);
    }
    // A click on the scaled exit button (50, 64 before scaling) reaches its handler.
    exited = false;
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONUP;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = static_cast<int>(p.x + 50 * p.scale);
    click.button.y = static_cast<int>(p.y + 64 * p.scale);
    pushEvent(click);
    ASSERT_TRUE(host.renderFrame());
    EXPECT_TRUE(exited);
  }
}

// Without a display SDL would open an invisible window that no one can close; the host stays
// closed instead, and the caller can say there is no display.
TEST(RealWindow, StaysClosedWhenNoDisplayCanBeReached) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  auto stage = KyDetectionScreenStage::make(2, 6235);
  IgnoreDisplayLibraryLeaks ignore;
  KySDLWindowHost host(stage->window(), "KyLivingDetection");
  EXPECT_FALSE(host.isOpen());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
