/*
 * Wraps a staged detection screen for the public API. make builds the stage, writePNG draws its
 * window, and showInDesktopWindow mirrors that window into an SDL desktop window that Impl keeps
 * alive for the preview's lifetime.
 */
#include <kylivingdetection/KyDetectionScreenPreview.h>
#include <kylivingdetection/KyHostScreen.h>

#include "KyDetectionScreenStage.h"
#include "platform/ui/KySDLWindowHost.h"

struct KyDetectionScreenPreview::Impl {
  std::shared_ptr<KyDetectionScreenStage> stage;
  std::unique_ptr<KySDLWindowHost> desktop;
};

std::shared_ptr<KyDetectionScreenPreview> KyDetectionScreenPreview::make(int64_t windowSwitchType,
                                                                         int32_t livingType) {
  auto impl = std::make_unique<Impl>();
  impl->stage = KyDetectionScreenStage::make(windowSwitchType, livingType);
  return std::shared_ptr<KyDetectionScreenPreview>(new KyDetectionScreenPreview(std::move(impl)));
}

KyDetectionScreenPreview::KyDetectionScreenPreview(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KyDetectionScreenPreview::~KyDetectionScreenPreview() = default;

bool KyDetectionScreenPreview::writePNG(const std::string& path) const { return impl_->stage->writePNG(path); }

bool KyDetectionScreenPreview::showInDesktopWindow(std::string& error) {
  // Only one desktop window is opened per preview; later calls report success without opening
  // another.
  if (impl_->desktop) return true;
  auto desktop = std::make_unique<KySDLWindowHost>(impl_->stage->window(), "KyLivingDetection");
  // On failure desktop stays empty, so a later call tries again.
  if (!desktop->isOpen()) {
    error = "cannot open a desktop window (no display?)";
    return false;
  }
  desktop->start();
  impl_->desktop = std::move(desktop);
  return true;
}
