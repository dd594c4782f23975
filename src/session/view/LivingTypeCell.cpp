/*
 * Builds one action-list row, an icon left of its title, and colours both from the row's state
 * unless an override colour is set. State changes are posted to the main loop, which keeps the
 * cell alive until they run; applyColors recomputes from state_ and overrideColor_, so either may
 * change in any order.
 */
#include "view/LivingTypeCell.h"

#include <kylivingdetection/KyLivingViewStyle.h>

#include "platform/ui/KyMainLoop.h"
#include "view/LivingImageLoadUtil.h"

std::shared_ptr<LivingTypeCell> LivingTypeCell::initWithSizeAndPromtTitle(KySize size, const std::string& title) {
  return std::make_shared<LivingTypeCell>(size, title);
}

LivingTypeCell::LivingTypeCell(KySize size, const std::string& title) : KyView(KyRect{0, 0, size.width, size.height}) {
  // The 20 x 20 icon is centred vertically: a 40 high cell puts it at y 10, and the title starts 5
  // right of it at x 25.
  imageView_ = std::make_shared<KyImageView>(KyRect{0, (size.height - 20) / 2, 20, 20},
                                             LivingImageLoadUtil::loadImageByName("living_promt_icon_wait"));
  addSubview(imageView_);
  promtTitle_ = std::make_shared<KyLabel>(KyRect{25, 0, size.width - 25, size.height});
  promtTitle_->setText(title);
  promtTitle_->setTextColor(KyLivingViewStyle::shareInstance()->getLdtLabelNormalColor());
  promtTitle_->setFont(KyFont::boldSystemFontOfSize(20));
  promtTitle_->setTextAlignment(KyTextAlignment::Left);
  // Titles in other languages run longer. The row starts 10 in, so a title filling its cell
  // would touch the next icon, and the last one would run past the screen's edge.
  promtTitle_->setAdjustsFontSizeToFitWidth(true, 10);
  addSubview(promtTitle_);
}

void LivingTypeCell::setLivingTypeState(int64_t state) {
  // State 0 cannot be set back here.
  if (state != 1 && state != 2) return;
  auto self = std::static_pointer_cast<LivingTypeCell>(shared_from_this());
  KyMainLoop::shared().post([self, state] {
    self->state_ = state;
    self->imageView_->setImage(LivingImageLoadUtil::loadImageByName(state == 1 ? "living_promt_icon_process"
                                                                               : "living_promt_icon_complete"));
    self->applyColors();
  });
}

void LivingTypeCell::setOverrideColor(std::optional<KyColor> color) {
  overrideColor_ = color;
  applyColors();
}

void LivingTypeCell::applyColors() {
  const KyLivingViewStyle* style = KyLivingViewStyle::shareInstance();
  KyColor stateColor = style->getLdtLabelNormalColor();
  if (state_ == 1) stateColor = style->getLdtLabelProcessColor();
  if (state_ == 2) stateColor = style->getLdtLabelCompleteColor();
  // An override wins over the state colour; clearing it tints the icon with none again.
  promtTitle_->setTextColor(overrideColor_.value_or(stateColor));
  imageView_->setTintColor(overrideColor_);
}
