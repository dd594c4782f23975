/*
 * Builds the hidden continue overlay: a black disc at 0.3 opacity as a sublayer, with a centred,
 * wrapping, white bold label over the whole frame.
 */
#include "view/KyCameraMaskView.h"

#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include "view/KyMaskDisc.h"

std::shared_ptr<KyCameraMaskView> KyCameraMaskView::initWithFrame(KyRect rect) {
  return std::make_shared<KyCameraMaskView>(rect);
}

KyCameraMaskView::KyCameraMaskView(KyRect rect) : KyView(rect) {
  layer()->addSublayer(KyMakeMaskDisc(rect.size(), {0, 0, 0, 0.3f}));
  label_ = std::make_shared<KyLabel>(KyRect{0, 0, rect.width, rect.height});
  // The text is looked up once, here, for the language the view style has at construction.
  label_->setText(KyLivingDisplayText("更换环境后点我继续", KyLivingViewStyle::shareInstance()->getLanguage()));
  label_->setWraps(true);  // longer in other languages
  label_->setTextAlignment(KyTextAlignment::Center);
  label_->setTextColor({1, 1, 1, 1});
  label_->setFont(KyFont::boldSystemFontOfSize(23));
  addSubview(label_);
  setHidden(true);
}
