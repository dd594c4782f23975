/*
 * Scrolls by moving the layer's bounds origin, with the layer masking content to the view.
 */
#include "platform/ui/KyScrollView.h"

#include <algorithm>

KyScrollView::KyScrollView(KyRect frame) : KyView(frame) { layer()->setMasksToBounds(true); }

void KyScrollView::setContentOffset(KyUIPoint offset) {
  if (!scrollEnabled_) return;
  const KyRect f = frame();
  offset.x = std::clamp(offset.x, 0.0, std::max(0.0, contentSize_.width - f.width));
  // Example: content 1000 tall in a 400-tall view keeps y within 0..600; content smaller than the
  // view allows only 0.
  offset.y = std::clamp(offset.y, 0.0, std::max(0.0, contentSize_.height - f.height));
  layer()->setBoundsOrigin(offset);
}
