/*
 * Builds the flash notice's heading, body and countdown button, then counts down once start() is
 * called. A repeating one-second timer calls tick(), which lowers the count, relabels the button
 * and accepts at zero; a button tap, Enter or Space accepts at once. accept() is guarded by
 * accepted_, so the handler runs at most once, whichever comes first.
 */
#include "view/KyFlashNoticeView.h"

#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <chrono>
#include <string>

namespace {

constexpr double kMargin = 24;
constexpr double kButtonWidth = 220;
constexpr double kButtonHeight = 48;

}  // namespace

std::shared_ptr<KyFlashNoticeView> KyFlashNoticeView::initWithFrame(KyRect frame, KyLivingLanguage language,
                                                                    int seconds, std::function<void()> onAccept) {
  return std::make_shared<KyFlashNoticeView>(frame, language, seconds, std::move(onAccept));
}

KyFlashNoticeView::KyFlashNoticeView(KyRect frame, KyLivingLanguage language, int seconds,
                                     std::function<void()> onAccept)
    : KyView(frame),
      language_(language),
      secondsLeft_(seconds),
      onAccept_(std::move(onAccept)) {
  const KyLivingViewStyle* style = KyLivingViewStyle::shareInstance();
  // Opaque, so that nothing of the screen under it competes with the text.
  setBackgroundColor(style->getBackGroundColor());

  // The layout is fixed: heading at 0, body from 56 to 246, button from 270 to 318, inside a 24
  // margin.
  heading_ = std::make_shared<KyLabel>(KyRect{kMargin, 0, frame.width - 2 * kMargin, 40});
  heading_->setText(KyLivingDisplayText("闪光提示", language));
  heading_->setFont(KyFont::boldSystemFontOfSize(25));
  heading_->setTextColor(style->getTextColor());
  heading_->setTextAlignment(KyTextAlignment::Center);
  addSubview(heading_);

  body_ = std::make_shared<KyLabel>(KyRect{kMargin, 56, frame.width - 2 * kMargin, 190});
  body_->setText(KyLivingDisplayText(
      "检测时屏幕将快速变换颜色，每秒约3次。如果您对闪光敏感（例如光敏性癫痫），请不要继续，改用其他方式验证。", language));
  body_->setFont(KyFont::systemFontOfSize(19));
  body_->setTextColor(style->getTextColor());
  body_->setWraps(true);
  addSubview(body_);

  // The button takes the text colour as its fill and the background as its text: the pair
  // the host already chose to be legible together.
  button_ = std::make_shared<KyView>(KyRect{(frame.width - kButtonWidth) / 2, 270, kButtonWidth, kButtonHeight});
  button_->setBackgroundColor(style->getTextColor());
  buttonLabel_ = std::make_shared<KyLabel>(KyRect{0, 0, kButtonWidth, kButtonHeight});
  buttonLabel_->setFont(KyFont::boldSystemFontOfSize(20));
  buttonLabel_->setTextColor(style->getBackGroundColor());
  buttonLabel_->setTextAlignment(KyTextAlignment::Center);
  button_->addSubview(buttonLabel_);
  addSubview(button_);
  // Shows the starting count before any tick.
  showSecondsLeft();

  button_->addTapHandler([this] { accept(); });
  addKeyHandler(KyKey::Enter, [this] { accept(); });
  addKeyHandler(KyKey::Space, [this] { accept(); });
}

KyFlashNoticeView::~KyFlashNoticeView() {
  if (timer_) timer_->invalidate();
}

void KyFlashNoticeView::start() {
  // Calling again, or after acceptance, starts no second timer.
  if (timer_ || accepted_) return;
  std::weak_ptr<KyView> weak = weak_from_this();
  // The timer holds only a weak pointer, so it never keeps the notice alive; the destructor also
  // invalidates it.
  timer_ = KyMainLoop::shared().addTimer(std::chrono::seconds(1), true, [weak] {
    if (auto view = weak.lock()) static_cast<KyFlashNoticeView&>(*view).tick();
  });
}

void KyFlashNoticeView::tick() {
  if (accepted_) return;
  secondsLeft_ -= 1;
  showSecondsLeft();
  // Example: from 5, ticks show 4, 3, 2, 1, 0, and the fifth, five seconds after start, accepts.
  if (secondsLeft_ <= 0) accept();
}

void KyFlashNoticeView::showSecondsLeft() {
  const std::string label = KyLivingDisplayText("继续", language_);
  // A count started at zero or below shows 0 rather than a negative number.
  buttonLabel_->setText(label + " (" + std::to_string(secondsLeft_ > 0 ? secondsLeft_ : 0) + ")");
}

void KyFlashNoticeView::accept() {
  if (accepted_) return;
  // Set before the handler runs, so an accept reached again from inside it returns at once.
  accepted_ = true;
  if (timer_) timer_->invalidate();
  setHidden(true);
  if (onAccept_) onAccept_();
}
