/*
 * Builds the detection screen's view tree from precomputed frames and forwards the session's
 * changes to the individual views. build lays out every rect first, then adds views bottom to top,
 * so later additions draw over earlier ones. The colour flash works in pairs: showFlashColor
 * recolours the background and the foreground, and restoreAfterColorFlash undoes both with the
 * brightness the caller saved beforehand. backgroundColor_ is the only field read under
 * colorMutex_, because backgroundColor() may be called from any thread.
 */
#include "KyDetectionScreen.h"

#include <kylivingdetection/KyLivingViewStyle.h>

#include "KyFinishedView.h"
#include "KyLoopProgressView.h"
#include "platform/ui/KyCameraPreviewLayer.h"
#include "platform/ui/KyImageView.h"
#include "platform/ui/KyNavigationController.h"
#include "platform/ui/KyScreen.h"
#include "platform/ui/KyShapeLayer.h"
#include "utils/KyLDCommUtil.h"
#include "utils/KyLDCommUtilUI.h"
#include "view/KyCameraMaskView.h"
#include "view/KyContrast.h"
#include "view/KyFlashNoticeView.h"
#include "view/LivingImageLoadUtil.h"
#include "view/LivingTypeCollection.h"
#include "view/UIMaskView.h"

namespace {

constexpr int64_t kScreenViewTag = 1;

}  // namespace

// Bottom to top: exit button, title, ring, finish view, (action list), preview, continue
// overlay, face-outline view.
std::shared_ptr<KyDetectionScreen> KyDetectionScreen::build(int64_t windowSwitchType, double navigationBarHeight,
                                                            Handlers handlers) {
  auto screen = std::make_shared<KyDetectionScreen>();
  const KyScreen& device = KyScreen::mainScreen();
  const KyLivingViewStyle* style = KyLivingViewStyle::shareInstance();
  // Every view below takes its rect from these frames, so they must be computed before any view is
  // made.
  screen->frames_ = KyLayOutDetectionScreen(device.bounds().width, device.statusBarHeight(), navigationBarHeight,
                                            windowSwitchType);
  screen->root_ = std::make_shared<KyView>(device.bounds());
  screen->root_->setTag(kScreenViewTag);
  // The language is read once; the exit label, the title, setTitle and the flash notice all
  // translate into it.
  screen->language_ = style->getLanguage();
  screen->backgroundColor_ = style->getBackGroundColor();
  screen->root_->setBackgroundColor(screen->backgroundColor_);
  // The layout gives an exit button only for window switch type 2, so other types get no exit
  // button and onExit is dropped.
  if (screen->frames_.exitButton) screen->addExitButton(*screen->frames_.exitButton, std::move(handlers.onExit));
  screen->addTitle(screen->frames_.titleLabel);

  const KyRect camera = screen->frames_.cameraArea;
  screen->progressView_ = KyLoopProgressView::initWithFrame(camera);
  screen->root_->addSubview(screen->progressView_);
  screen->finishView_ = KyFinishedView::initWithFrame(screen->frames_.finishView);
  screen->root_->addSubview(screen->finishView_);

  // The preview is a layer on the root rather than a subview, clipped to the camera area by the
  // mask style.
  screen->previewLayer_ = std::make_shared<KyCameraPreviewLayer>();
  screen->previewLayer_->setFrame(camera);
  screen->previewLayer_->setMask(KyLDCommUtilUI::maskStyle(camera));
  screen->root_->layer()->addSublayer(screen->previewLayer_);

  screen->cameraMaskView_ = KyCameraMaskView::initWithFrame(camera);
  // An empty onContinue registers nothing.
  if (handlers.onContinue) {
    // The overlay is hidden unless the screen waits for it, and hidden views take no keys.
    screen->cameraMaskView_->addKeyHandler(KyKey::Enter, handlers.onContinue);
    screen->cameraMaskView_->addKeyHandler(KyKey::Space, handlers.onContinue);
    // The key handlers take copies and the tap handler takes the moved original, so this move must
    // stay last or the key handlers would hold an empty function.
    screen->cameraMaskView_->addTapHandler(std::move(handlers.onContinue));
  }
  screen->root_->addSubview(screen->cameraMaskView_);
  screen->maskView_ = UIMaskView::initWithFrame(camera);
  screen->root_->addSubview(screen->maskView_);
  return screen;
}

void KyDetectionScreen::addExitButton(KyRect frame, std::function<void()> onExit) {
  exitButton_ = std::make_shared<KyView>(frame);
  exitIcon_ =
      std::make_shared<KyImageView>(KyRect{0, 8, 24, 24}, LivingImageLoadUtil::loadImageByName("living_icon_exit"));
  exitButton_->addSubview(exitIcon_);
  // The label starts at x 30, which leaves 6 points after the icon's 24-point width.
  exitLabel_ = std::make_shared<KyLabel>(KyRect{30, 0, 70, 40});
  exitLabel_->setText(KyLivingDisplayText("退出", language_));
  exitLabel_->setFont(KyFont::boldSystemFontOfSize(18));
  exitLabel_->setTextColor(KyLivingViewStyle::shareInstance()->getExitLabelColor());
  exitLabel_->setTextAlignment(KyTextAlignment::Left);
  exitButton_->addSubview(exitLabel_);
  if (onExit) {
    exitButton_->addKeyHandler(KyKey::Escape, onExit);
    // As with the continue overlay, the move comes after the copy the Escape handler takes.
    exitButton_->addTapHandler(std::move(onExit));
  }
  root_->addSubview(exitButton_);
}

void KyDetectionScreen::addTitle(KyRect frame) {
  titleLabel_ = std::make_shared<KyLabel>(frame);
  titleLabel_->setTextAlignment(KyTextAlignment::Center);
  titleLabel_->setFont(KyFont::boldSystemFontOfSize(25));
  titleLabel_->setTextColor(KyLivingViewStyle::shareInstance()->getTextColor());
  titleLabel_->setAdjustsFontSizeToFitWidth(true);  // prompts in other languages run longer
  titleLabel_->setText(KyLivingDisplayText("正在初始化...", language_));
  root_->addSubview(titleLabel_);
}

void KyDetectionScreen::showActions(const std::array<int32_t, 4>& actions, int32_t index) {
  int32_t packed = 0;
  // Packs the digits from slot index onward, most significant first. For {6,2,3,5} with index 1,
  // packed goes 2, 23, 235. A negative index starts the loop at the end, so packed stays 0 and no
  // list is shown.
  for (size_t i = index < 0 ? actions.size() : static_cast<size_t>(index); i < actions.size(); ++i) {
    packed = packed * 10 + actions[i];
  }
  showActions(packed);
}

void KyDetectionScreen::showActions(int32_t livingType) {
  // A value under 10 is a single action and gets no list. Once a list exists, further calls change
  // nothing.
  if (livingType < 10 || livingTypeCollectionView_) return;
  livingTypeCollectionView_ = LivingTypeCollection::initWithLivingTypeAndPosY(livingType, frames_.actionListY);
  // The list goes beneath the preview layer in drawing order, so the preview is on top wherever
  // the two overlap.
  root_->insertSubviewBelowLayer(livingTypeCollectionView_, previewLayer_);
}

void KyDetectionScreen::setTitle(const std::string& text) {
  if (text.empty()) return;
  std::string shown = KyLivingDisplayText(text, language_);
  // The translated text is what the label holds, so the comparison is made after translating.
  if (shown == titleLabel_->text()) return;
  titleLabel_->setText(std::move(shown));
}

void KyDetectionScreen::setTitleColor(KyColor color) { titleLabel_->setTextColor(color); }

void KyDetectionScreen::setBackgroundColor(KyColor color) {
  {
    // Only the field is locked; the view is recoloured outside the lock.
    std::lock_guard lock(colorMutex_);
    backgroundColor_ = color;
  }
  root_->setBackgroundColor(color);
}

KyColor KyDetectionScreen::backgroundColor() const {
  std::lock_guard lock(colorMutex_);
  return backgroundColor_;
}

double KyDetectionScreen::brightness() const { return KyScreen::mainScreen().brightness(); }

void KyDetectionScreen::setBrightness(double brightness) { KyScreen::mainScreen().setBrightness(brightness); }

void KyDetectionScreen::showFlashColor(KyColor color) {
  setBackgroundColor(color);
  // KyLegibleTextColor picks the foreground for this background; setForegroundOverride spreads it
  // to the title, the exit button and the action list.
  setForegroundOverride(KyLegibleTextColor(color));
}

void KyDetectionScreen::restoreAfterColorFlash(double savedBrightness) {
  const KyLivingViewStyle* style = KyLivingViewStyle::shareInstance();
  // Clearing the override returns the exit label, icon and action list to their own colours, but
  // leaves the title as it is. The next line therefore resets the title explicitly.
  setForegroundOverride(std::nullopt);
  setTitleColor(style->getTextColor());
  setBrightness(savedBrightness);
  setBackgroundColor(style->getBackGroundColor());
}

void KyDetectionScreen::setForegroundOverride(std::optional<KyColor> color) {
  const KyLivingViewStyle* style = KyLivingViewStyle::shareInstance();
  if (color) setTitleColor(*color);
  // With no override, the exit label goes back to the style's exit colour and the icon's tint is
  // cleared.
  if (exitLabel_) exitLabel_->setTextColor(color.value_or(style->getExitLabelColor()));
  if (exitIcon_) exitIcon_->setTintColor(color);
  if (livingTypeCollectionView_) livingTypeCollectionView_->setOverrideColor(color);
}

void KyDetectionScreen::showPhotosensitivityNotice(int seconds, std::function<void()> onAccept) {
  // A notice is shown at most once per screen; flashNotice_ is never reset here, so later calls do
  // nothing.
  if (flashNotice_) return;
  const KyRect bounds = root_->bounds();
  const double top = frames_.titleLabel.y;
  // The notice spans from the title's top to the bottom of the root. With the title at y 100 in an
  // 800-high root, it is 700 high, and the exit button above the title stays uncovered.
  flashNotice_ = KyFlashNoticeView::initWithFrame({0, top, bounds.width, bounds.height - top}, language_, seconds,
                                                  std::move(onAccept));
  root_->addSubview(flashNotice_);
  flashNotice_->start();
}

void KyDetectionScreen::showContinueOverlay() { cameraMaskView_->setHidden(false); }

void KyDetectionScreen::hideContinueOverlay() { cameraMaskView_->setHidden(true); }

void KyDetectionScreen::showCameraFrame(const KySampleBuffer& frame) {
  // Each frame is converted to an image before it is queued on the preview layer.
  previewLayer_->enqueueFrame(KyLDCommUtil::imageFromSampleBuffer(frame));
}

void KyDetectionScreen::showFaceOutline(bool show) {
  if (show) {
    maskView_->showPeopleOutlineView();
  } else {
    maskView_->hidePeopleOutlineView();
  }
}

void KyDetectionScreen::updateProcess(float value) { progressView_->updateProcess(value); }

void KyDetectionScreen::nextLivingType() {
  if (livingTypeCollectionView_) livingTypeCollectionView_->nextLivingType();
}

void KyDetectionScreen::startWaitingImgView() { maskView_->startWaitingImgView(); }

void KyDetectionScreen::stopWaitingImageRotate() { maskView_->stopWaitingImageRotate(); }

void KyDetectionScreen::playAnimation(float duration, const std::function<void()>& callback) {
  // Blocks the calling thread for the duration before the callback runs.
  finishView_->playAnimation(duration, callback);
}
