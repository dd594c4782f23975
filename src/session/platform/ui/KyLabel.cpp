/*
 * Draws a label's text with Pango on cairo. Each KyLabel accessor reads or writes a field of the
 * private TextLayer installed as the view's layer, and that layer lays the text out afresh at
 * every draw. A draw sets unhinted font options and the font, and optionally shrinks the size so
 * that one line fits the width. It then either wraps or ellipsizes, and centres the block
 * vertically.
 */
#include "platform/ui/KyLabel.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

// Holds every label property for use at draw time; fitMargin is taken off the width only when
// fitting.
class KyLabel::TextLayer : public KyLayer {
 public:
  std::string text;
  KyColor color{0, 0, 0, 1};
  KyFont font;
  KyTextAlignment alignment = KyTextAlignment::Left;
  bool wraps = false;
  bool fitsWidth = false;
  double fitMargin = 0;

  void drawInContext(cairo_t* cr) const override;
};

namespace {

// Unhinted outlines and metrics keep the drawing the same at every size and position.
void setStableFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

PangoAlignment pangoAlignment(KyTextAlignment alignment) {
  switch (alignment) {
    case KyTextAlignment::Center: return PANGO_ALIGN_CENTER;
    case KyTextAlignment::Right: return PANGO_ALIGN_RIGHT;
    case KyTextAlignment::Left: break;
  }
  return PANGO_ALIGN_LEFT;
}

void setFontSize(PangoLayout* layout, const KyFont& font, double size) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, KyLabel::fontFamily());
  pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // The absolute size is in Pango units, meaning device units times PANGO_SCALE.
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
}

// The font size at which the one line of `layout` fits `width`, at least half of the font's.
double fittingSize(PangoLayout* layout, const KyFont& font, double width) {
  // A width of -1 turns wrapping off, so the extents give the text's natural one-line width.
  pango_layout_set_width(layout, -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  if (logical.width <= width || logical.width <= 0) return font.size;
  // Shrinks in proportion, rounds down to a quarter point and stops at half size: size 20, text
  // 300 wide and width 200 give floor(20 * 200 / 300 * 4) / 4 = 13.25.
  return std::max(font.size / 2, std::floor(font.size * width / logical.width * 4) / 4);
}

}  // namespace

void KyLabel::TextLayer::drawInContext(cairo_t* cr) const {
  KyLayer::drawInContext(cr);
  if (text.empty() || color.a <= 0) return;
  const KyRect b = bounds();
  PangoLayout* layout = pango_cairo_create_layout(cr);
  setStableFontOptions(pango_layout_get_context(layout));
  // The layout caches context state, so it must be told the font options changed.
  pango_layout_context_changed(layout);
  setFontSize(layout, font, font.size);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  // The text is set before fitting because fittingSize measures the layout as it stands.
  if (fitsWidth && !wraps) setFontSize(layout, font, fittingSize(layout, font, b.width - fitMargin));
  // Sets the width again after fittingSize cleared it, so wrapping and ellipsizing work against
  // the bounds.
  pango_layout_set_width(layout, static_cast<int>(b.width * PANGO_SCALE));
  if (wraps) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
  }
  pango_layout_set_alignment(layout, pangoAlignment(alignment));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  // Puts the top of the laid-out block at half the spare height; the offset is negative when the
  // text is taller than the bounds.
  cairo_move_to(cr, 0, (b.height - logical.height) / 2);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

KyLabel::KyLabel(KyRect frame) : KyView(std::make_shared<TextLayer>(), frame) {}

// The cast relies on the constructor installing a TextLayer as the view's layer.
KyLabel::TextLayer& KyLabel::textLayer() const { return static_cast<TextLayer&>(*layer()); }

const char* KyLabel::fontFamily() { return "Noto Sans CJK SC"; }

const std::string& KyLabel::text() const { return textLayer().text; }
void KyLabel::setText(std::string text) { textLayer().text = std::move(text); }
KyColor KyLabel::textColor() const { return textLayer().color; }
void KyLabel::setTextColor(KyColor color) { textLayer().color = color; }
KyFont KyLabel::font() const { return textLayer().font; }
void KyLabel::setFont(KyFont font) { textLayer().font = font; }
KyTextAlignment KyLabel::textAlignment() const { return textLayer().alignment; }
void KyLabel::setTextAlignment(KyTextAlignment alignment) { textLayer().alignment = alignment; }
bool KyLabel::wraps() const { return textLayer().wraps; }
void KyLabel::setWraps(bool wraps) { textLayer().wraps = wraps; }
bool KyLabel::adjustsFontSizeToFitWidth() const { return textLayer().fitsWidth; }
// The margin is stored even when adjusting is turned off, and is used only while fitting is on.
void KyLabel::setAdjustsFontSizeToFitWidth(bool adjusts, double margin) {
  textLayer().fitsWidth = adjusts;
  textLayer().fitMargin = margin;
}
