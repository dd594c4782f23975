// Shows a window's view tree in a real desktop window (SDL2), redrawn on the UI thread at
// a steady frame rate; mouse clicks become taps, Escape, Enter and Space go to the view tree
// as keys, closing the desktop window quits the loop. The desktop window can be resized: the
// view tree is scaled uniformly to fit it, centred between black bars, and drawn at the
// display's own pixel density, so it stays sharp on a high-density display.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyWindow.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class KySDLWindowHost {
 public:
  // Opens the desktop window for `window` (a window-sized area at the main screen's size).
  // Check isOpen(): without a display it stays closed and logs why.
  KySDLWindowHost(std::shared_ptr<KyWindow> window, const std::string& title);
  ~KySDLWindowHost();
  KySDLWindowHost(const KySDLWindowHost&) = delete;
  KySDLWindowHost& operator=(const KySDLWindowHost&) = delete;

  bool isOpen() const { return sdlWindow_ != nullptr; }
  // Whether the user has asked to close the desktop window.
  bool closeRequested() const { return closeRequested_; }
  // Handles pending desktop events and draws one frame now; answers false once the desktop
  // window has been asked to close.
  bool renderFrame();
  // Draws frames on the main loop until the desktop window is closed or stop() is called.
  void start(double framesPerSecond = 30);
  void stop();
  size_t framesDrawn() const { return framesDrawn_; }
  // The pixels last shown, read back from the desktop window (premultiplied ARGB), at the
  // window's size in pixels.
  std::shared_ptr<KyUIImage> readBack() const;
  // Where the view tree was last drawn in the window's pixels, and at what scale.
  struct Placement {
    double scale = 1;
    double x = 0, y = 0;
  };
  Placement placement() const { return placement_; }
  SDL_Window* sdlWindow() const { return sdlWindow_; }

 private:
  bool pumpEvents();
  bool ensureTexture(int width, int height);
  KyUIPoint toViewPoint(int windowX, int windowY) const;

  std::shared_ptr<KyWindow> window_;
  SDL_Window* sdlWindow_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::shared_ptr<KyTimer> frameTimer_;
  int textureWidth_ = 0, textureHeight_ = 0;
  Placement placement_;
  size_t framesDrawn_ = 0;
  bool closeRequested_ = false;
};
