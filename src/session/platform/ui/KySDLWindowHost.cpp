/*
 * Connects a KyWindow to an SDL2 desktop window. Each frame first turns pending SDL events into
 * taps and keys on the window, then draws the layer tree with Cairo straight into a streaming
 * texture's locked pixels and presents it. fit() picks the uniform scale and centred offset, kept
 * in placement_ so that toViewPoint can map clicks back into view coordinates. The constructor
 * either makes the window, renderer and texture or undoes them all. start() hands renderFrame to
 * the main loop's repeating timer, and a false answer stops the timer and quits the loop.
 */
#include "platform/ui/KySDLWindowHost.h"

#include <SDL2/SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/ui/KyRenderer.h"
#include "platform/ui/KyScreen.h"
#include "utils/LDTLog.h"

namespace {

// When no display can be reached SDL falls back to drivers that draw nowhere: a window there
// could never be seen or closed. They count only when SDL_VIDEODRIVER asks for them.
bool drawsNowhereUnasked() {
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "offscreen" && driver != "dummy") return false;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  // The driver counts as asked for only when SDL_VIDEODRIVER is set and contains its name, e.g.
  // "dummy" with SDL_VIDEODRIVER=dummy; unset, it never counts.
  return asked == nullptr || std::string(asked).find(driver) == std::string::npos;
}

// Only these keys reach the view tree; any other key code yields nothing and the event is dropped.
std::optional<KyKey> keyOf(SDL_Keycode code) {
  switch (code) {
    case SDLK_ESCAPE: return KyKey::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KyKey::Enter;
    case SDLK_SPACE: return KyKey::Space;
    default: return std::nullopt;
  }
}

// The largest uniform scale at which `content` fits `area`, and where it then lies centred.
KySDLWindowHost::Placement fit(KySize content, int width, int height) {
  KySDLWindowHost::Placement p;
  if (content.width <= 0 || content.height <= 0) return p;
  // Example: content 300x600 in a 900x900 area gives min(3, 1.5) = 1.5; a zero or negative content
  // size keeps scale 1 at the origin and avoids dividing by zero.
  p.scale = std::min(width / content.width, height / content.height);
  // Offsets are floored to whole pixels: x = floor((900 - 450) / 2) = 225, y = 0, leaving black
  // bars left and right.
  p.x = std::floor((width - content.width * p.scale) / 2);
  p.y = std::floor((height - content.height * p.scale) / 2);
  return p;
}

}  // namespace

KySDLWindowHost::KySDLWindowHost(std::shared_ptr<KyWindow> window, const std::string& title)
    : window_(std::move(window)) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    LDT_LOGE("no display for the window: %s", SDL_GetError());
    return;
  }
  if (drawsNowhereUnasked()) {
    LDT_LOGE("no display for the window: only SDL's %s video driver is available", SDL_GetCurrentVideoDriver());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  const KyRect f = window_->frame();
  sdlWindow_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                static_cast<int>(f.width), static_cast<int>(f.height),
                                SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (sdlWindow_) renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
  int width = 0, height = 0;
  // Each step runs only if the one before succeeded, so a missing texture below also stands for a
  // failed window or renderer.
  if (renderer_ && SDL_GetRendererOutputSize(renderer_, &width, &height) == 0) ensureTexture(width, height);
  if (!texture_) {
    LDT_LOGE("cannot open the window: %s", SDL_GetError());
    // Unwinds in reverse order and nulls the handles, so isOpen() answers false and the destructor
    // skips the SDL teardown.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    renderer_ = nullptr;
    sdlWindow_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

KySDLWindowHost::~KySDLWindowHost() {
  // Stops the timer first, as its callback captures this.
  stop();
  if (!sdlWindow_) return;
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(sdlWindow_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

bool KySDLWindowHost::pumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      closeRequested_ = true;
    } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
      // Only left-button releases that map inside the view window's size become taps; clicks on
      // the black bars are dropped.
      const KyUIPoint point = toViewPoint(event.button.x, event.button.y);
      const KyRect f = window_->frame();
      if (point.x >= 0 && point.y >= 0 && point.x < f.width && point.y < f.height) window_->sendTap(point);
    } else if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      if (std::optional<KyKey> key = keyOf(event.key.keysym.sym)) window_->sendKey(*key);
    }
  }
  return !closeRequested_;
}

// A window coordinate (in the desktop's points) to the view tree's coordinates.
KyUIPoint KySDLWindowHost::toViewPoint(int windowX, int windowY) const {
  int windowWidth = 0, windowHeight = 0;
  SDL_GetWindowSize(sdlWindow_, &windowWidth, &windowHeight);
  // Window size is in points, the texture in pixels. Example: a 450-point window with a 900-pixel
  // texture gives density 2; with scale 1.5 at (225, 0), a click at (150, 50) maps to ((300 - 225)
  // / 1.5, 100 / 1.5) = (50, 66.7).
  const double density = windowWidth > 0 ? static_cast<double>(textureWidth_) / windowWidth : 1;
  return {(windowX * density - placement_.x) / placement_.scale, (windowY * density - placement_.y) / placement_.scale};
}

// A texture of the window's size in pixels, made anew when the window changes size.
bool KySDLWindowHost::ensureTexture(int width, int height) {
  if (texture_ && width == textureWidth_ && height == textureHeight_) return true;
  if (width <= 0 || height <= 0) return false;
  SDL_Texture* texture =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) return false;
  // The old texture goes only after the new one exists, so a failed creation leaves the previous
  // one in place.
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = texture;
  textureWidth_ = width;
  textureHeight_ = height;
  return true;
}

bool KySDLWindowHost::renderFrame() {
  if (!isOpen() || !pumpEvents()) return false;
  const KyRect f = window_->frame();
  int width = 0, height = 0;
  // A failed size query or texture skips the frame but answers true, so the timer keeps running
  // and tries again next tick.
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || !ensureTexture(width, height)) return true;
  placement_ = fit(f.size(), width, height);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return true;
  // Cairo's ARGB32 and SDL's ARGB8888 share the native layout, so Cairo draws straight into the
  // locked texture using its pitch as stride.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                 CAIRO_FORMAT_ARGB32, width, height, pitch);
  cairo_t* cr = cairo_create(surface);
  // SOURCE overwrites the previous frame with opaque black, which forms the bars; OVER then
  // restores normal blending.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Drawn as vectors at the final scale, not scaled up afterwards: sharp at any size.
  cairo_translate(cr, placement_.x, placement_.y);
  cairo_scale(cr, placement_.scale, placement_.scale);
  cairo_rectangle(cr, 0, 0, f.width, f.height);
  cairo_clip(cr);
  cairo_translate(cr, -f.x, -f.y);
  KyRenderer::drawLayer(cr, *window_->layer(), std::chrono::steady_clock::now());
  cairo_identity_matrix(cr);
  cairo_translate(cr, placement_.x, placement_.y);
  cairo_scale(cr, placement_.scale, placement_.scale);
  KyRenderer::drawBrightness(cr, f.size(), KyScreen::mainScreen().brightness());
  // The surface points into the locked memory, so it is destroyed before the texture is unlocked.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  SDL_UnlockTexture(texture_);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  ++framesDrawn_;
  return true;
}

void KySDLWindowHost::start(double framesPerSecond) {
  if (!isOpen() || frameTimer_) return;
  const auto interval = std::chrono::duration_cast<KyMainLoop::Clock::duration>(
      std::chrono::duration<double>(1.0 / framesPerSecond));
  frameTimer_ = KyMainLoop::shared().addTimer(interval, true, [this] {
    // renderFrame answers false only when closed or asked to close; the timer ends and the whole
    // main loop quits.
    if (!renderFrame()) {
      stop();
      KyMainLoop::shared().quit();
    }
  });
}

void KySDLWindowHost::stop() {
  if (frameTimer_) frameTimer_->invalidate();
  frameTimer_.reset();
}

std::shared_ptr<KyUIImage> KySDLWindowHost::readBack() const {
  if (!isOpen()) return nullptr;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(surface);
  SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(surface),
                       cairo_image_surface_get_stride(surface));
  cairo_surface_mark_dirty(surface);
  return std::make_shared<KyUIImage>(surface);
}
