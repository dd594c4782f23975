// Text drawn with Pango in the bundled CJK face, vertically centred in the label's bounds:
// one line cut with an ellipsis when too long (by default), one line whose font shrinks to
// fit, or lines wrapped at the label's width.
#pragma once

#include <string>

#include "platform/ui/KyView.h"

enum class KyTextAlignment { Left, Center, Right };

struct KyFont {
  double size = 17;
  bool bold = false;
  // The bold system font of a size, as the screens use it.
  static KyFont boldSystemFontOfSize(double size) { return {size, true}; }
  static KyFont systemFontOfSize(double size) { return {size, false}; }
  bool operator==(const KyFont&) const = default;
};

class KyLabel : public KyView {
 public:
  explicit KyLabel(KyRect frame = {});

  const std::string& text() const;
  void setText(std::string text);
  KyColor textColor() const;
  void setTextColor(KyColor color);
  KyFont font() const;
  void setFont(KyFont font);
  KyTextAlignment textAlignment() const;
  void setTextAlignment(KyTextAlignment alignment);
  // Wraps the text into as many lines as it needs instead of cutting it.
  bool wraps() const;
  void setWraps(bool wraps);
  // A line too long for the label, less `margin` at its end, is drawn in a smaller font (down
  // to half the size) before it is cut.
  bool adjustsFontSizeToFitWidth() const;
  void setAdjustsFontSizeToFitWidth(bool adjusts, double margin = 0);

  // The family every label uses; fixed so that drawings do not depend on font fallback.
  static const char* fontFamily();

 private:
  class TextLayer;
  TextLayer& textLayer() const;
};
