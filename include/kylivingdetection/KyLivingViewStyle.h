// Colours and the progress-ring width of the detection screen. One shared instance per
// process; views read it when they are built, so a change affects the next screen.
//
// Threads. Every operation may be called from any thread; each value is read and written whole
// under the style's lock.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyLivingExport.h>

#include <kylivingdetection/KyColor.h>
#include <kylivingdetection/KyLivingLanguage.h>

#include <cstdint>
#include <memory>
#include <string_view>

class KYLD_API KyLivingViewStyle {
 public:
  KyLivingViewStyle();
  ~KyLivingViewStyle();
  KyLivingViewStyle(const KyLivingViewStyle&) = delete;
  KyLivingViewStyle& operator=(const KyLivingViewStyle&) = delete;
  // The process-wide instance (style type 0), created on first use.
  static KyLivingViewStyle* shareInstance();

  // Sets every field to its default; every style type gives the same defaults.
  KyLivingViewStyle* initWithStyleType(int32_t styleType);

  // Colour setters take "#RRGGBB" or "0XRRGGBB"; anything else stores the clear colour.
  KyLivingViewStyle* setBackGroundColor(std::string_view color);
  KyLivingViewStyle* setProgressStaGradient(std::string_view color);
  KyLivingViewStyle* setProgressEndGradient(std::string_view color);
  KyLivingViewStyle* setProgressBgColor(std::string_view color);
  KyLivingViewStyle* setProgressBorderColor(std::string_view color);
  KyLivingViewStyle* setTextColor(std::string_view color);
  KyLivingViewStyle* setExitBtnColor(std::string_view color);
  KyLivingViewStyle* setLdtLabelNormalColor(std::string_view color);
  KyLivingViewStyle* setLdtLabelProcessColor(std::string_view color);
  KyLivingViewStyle* setLdtLabelCompleteColor(std::string_view color);
  KyLivingViewStyle* setProgressWidth(float width);
  // The language of the screen's texts (default Chinese).
  KyLivingViewStyle* setLanguage(KyLivingLanguage language);
  // Whether a screen whose actions hold the colour check (6) first shows a notice about the
  // flashing colours and starts the session only once it is accepted or its countdown ends
  // (default on). Turn it off only for hosts that warn of the flashes themselves.
  KyLivingViewStyle* setPhotosensitivityNotice(bool show);

  KyColor getBackGroundColor() const;
  KyColor getProgressStaGradient() const;
  KyColor getProgressEndGradient() const;
  KyColor getProgressBgColor() const;
  KyColor getProgressBorderColor() const;
  KyColor getTextColor() const;
  KyColor getExitLabelColor() const;
  KyColor getLdtLabelNormalColor() const;
  KyColor getLdtLabelProcessColor() const;
  KyColor getLdtLabelCompleteColor() const;
  float getProgressWidth() const;
  KyLivingLanguage getLanguage() const;
  bool getPhotosensitivityNotice() const;

 private:
  // The values and their lock live in the library: their layout may change without changing
  // this class's size.
  struct State;
  KyLivingViewStyle* store(KyColor State::*field, std::string_view text);
  std::unique_ptr<State> state_;
};
