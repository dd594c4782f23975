/*
 * Holds the process-wide look of the detection screen: ten colours, the progress width, the
 * display language and whether the photosensitivity notice is shown. Every field sits in one State
 * behind a single mutex, and each setter or getter locks it only for its own field. Setters return
 * this, so calls can be chained. Colour setters parse their text through
 * ImageUtil::colorWithColorString before storing it. The constructor, and any later
 * initWithStyleType call, writes the same defaults field by field, so a reader on another thread
 * may briefly see a mix of old and new values.
 */
#include <kylivingdetection/KyLivingViewStyle.h>

#include <mutex>

#include "utils/ImageUtil.h"

// All fields live in one heap object owned through state_, so the header does not need to show
// them.
struct KyLivingViewStyle::State {
  mutable std::mutex mutex;
  KyColor backGroundColor, progressStaGradient, progressEndGradient, progressBgColor, progressBorderColor,
      textColor, exitBtnColor, ldtLabelNormalColor, ldtLabelProcessColor, ldtLabelCompleteColor;
  float progressWidth = 5.0f;
  KyLivingLanguage language = KyLivingLanguage::Chinese;
  // The notice shows by default and is turned off only through setPhotosensitivityNotice(false).
  bool photosensitivityNotice = true;

  // The lock covers only one assignment. A chain of setters is a series of separate locked steps,
  // not one update.
  template <typename T>
  void set(T& field, T value) {
    std::lock_guard<std::mutex> lock(mutex);
    field = value;
  }
  template <typename T>
  T get(const T& field) const {
    std::lock_guard<std::mutex> lock(mutex);
    return field;
  }
};

// state_ is created in the initialiser list before the body runs, so initWithStyleType can write
// the defaults.
KyLivingViewStyle::KyLivingViewStyle() : state_(std::make_unique<State>()) { initWithStyleType(0); }

KyLivingViewStyle::~KyLivingViewStyle() = default;

KyLivingViewStyle* KyLivingViewStyle::shareInstance() {
  // Never destroyed: views may still read it while the process exits.
  static KyLivingViewStyle* const instance = new KyLivingViewStyle();
  return instance;
}

// The style type is ignored. A later call resets every field, including the language back to
// Chinese and the notice back on.
KyLivingViewStyle* KyLivingViewStyle::initWithStyleType(int32_t /*styleType*/) {
  // Every style type starts from the same look.
  setBackGroundColor("#FFFFFF");
  setProgressStaGradient("#1781b5");
  setProgressEndGradient("#66a9c9");
  setProgressBgColor("#DDDDDD");
  setProgressBorderColor("#0000FF");
  setTextColor("#222222");
  setProgressWidth(5.0f);
  setExitBtnColor("#1E90FF");
  setLdtLabelNormalColor("#222222");
  setLdtLabelProcessColor("#000000");
  setLdtLabelCompleteColor("#00ff00");
  setLanguage(KyLivingLanguage::Chinese);
  setPhotosensitivityNotice(true);
  return this;
}

// A pointer to a State member lets each colour setter be one line.
KyLivingViewStyle* KyLivingViewStyle::store(KyColor State::*field, std::string_view text) {
  // The colour is parsed while building the argument, before set takes the lock, so parsing never
  // holds the mutex.
  state_->set(state_.get()->*field, ImageUtil::colorWithColorString(text));
  return this;
}
KyLivingViewStyle* KyLivingViewStyle::setBackGroundColor(std::string_view color) { return store(&State::backGroundColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setProgressStaGradient(std::string_view color) { return store(&State::progressStaGradient, color); }
KyLivingViewStyle* KyLivingViewStyle::setProgressEndGradient(std::string_view color) { return store(&State::progressEndGradient, color); }
KyLivingViewStyle* KyLivingViewStyle::setProgressBgColor(std::string_view color) { return store(&State::progressBgColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setProgressBorderColor(std::string_view color) { return store(&State::progressBorderColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setTextColor(std::string_view color) { return store(&State::textColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setExitBtnColor(std::string_view color) { return store(&State::exitBtnColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setLdtLabelNormalColor(std::string_view color) { return store(&State::ldtLabelNormalColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setLdtLabelProcessColor(std::string_view color) { return store(&State::ldtLabelProcessColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setLdtLabelCompleteColor(std::string_view color) { return store(&State::ldtLabelCompleteColor, color); }
KyLivingViewStyle* KyLivingViewStyle::setProgressWidth(float width) {
  state_->set(state_->progressWidth, width);
  return this;
}
KyLivingViewStyle* KyLivingViewStyle::setLanguage(KyLivingLanguage language) {
  state_->set(state_->language, language);
  return this;
}
KyLivingViewStyle* KyLivingViewStyle::setPhotosensitivityNotice(bool show) {
  state_->set(state_->photosensitivityNotice, show);
  return this;
}

KyColor KyLivingViewStyle::getBackGroundColor() const { return state_->get(state_->backGroundColor); }
KyColor KyLivingViewStyle::getProgressStaGradient() const { return state_->get(state_->progressStaGradient); }
KyColor KyLivingViewStyle::getProgressEndGradient() const { return state_->get(state_->progressEndGradient); }
KyColor KyLivingViewStyle::getProgressBgColor() const { return state_->get(state_->progressBgColor); }
KyColor KyLivingViewStyle::getProgressBorderColor() const { return state_->get(state_->progressBorderColor); }
KyColor KyLivingViewStyle::getTextColor() const { return state_->get(state_->textColor); }
// Reads the colour stored by setExitBtnColor.
KyColor KyLivingViewStyle::getExitLabelColor() const { return state_->get(state_->exitBtnColor); }
KyColor KyLivingViewStyle::getLdtLabelNormalColor() const { return state_->get(state_->ldtLabelNormalColor); }
KyColor KyLivingViewStyle::getLdtLabelProcessColor() const { return state_->get(state_->ldtLabelProcessColor); }
KyColor KyLivingViewStyle::getLdtLabelCompleteColor() const { return state_->get(state_->ldtLabelCompleteColor); }
float KyLivingViewStyle::getProgressWidth() const { return state_->get(state_->progressWidth); }
KyLivingLanguage KyLivingViewStyle::getLanguage() const { return state_->get(state_->language); }
bool KyLivingViewStyle::getPhotosensitivityNotice() const { return state_->get(state_->photosensitivityNotice); }
