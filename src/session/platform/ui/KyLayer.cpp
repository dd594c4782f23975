/*
 * Keeps a tree of drawable layers, animates their opacity and transform, and paints image contents
 * with cairo. Sublayers are held strongly in a list, while each child points back to its parent
 * only weakly. Starting an animation sets the model value at once and records an animation that
 * starts from the currently shown value. A one-shot main-loop timer ends each animation when its
 * delay plus duration has passed. The renderer reads the shown values at a given time through the
 * presentation accessors.
 */
#include "platform/ui/KyLayer.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>

#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyUIImage.h"

namespace {

// Ids are unique across all layers and start at 1, because of the prefix increment. A timer that
// fires late can only match its own animation, never one that replaced it.
uint64_t nextAnimationId() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// Turns fractional seconds into a clock duration, so 0.25 becomes 250 ms.
std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

void KyLayer::addSublayer(const std::shared_ptr<KyLayer>& layer) {
  // A null layer or this layer itself is ignored, so a layer can never become its own child.
  if (!layer || layer.get() == this) return;
  // Detaching first keeps a layer in at most one sublayer list. Adding a layer again to the same
  // parent moves it to the top.
  layer->removeFromSuperlayer();
  sublayers_.push_back(layer);
  layer->superlayer_ = weak_from_this();
}

void KyLayer::insertSublayerBelow(const std::shared_ptr<KyLayer>& layer, const std::shared_ptr<KyLayer>& sibling) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  // When `sibling` is not found, `it` is end() and the insert puts the layer on top.
  auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
  sublayers_.insert(it, layer);
  layer->superlayer_ = weak_from_this();
}

void KyLayer::removeFromSuperlayer() {
  std::shared_ptr<KyLayer> parent = superlayer_.lock();
  // The back pointer is cleared before the parent's list is changed, and nothing of this layer is
  // used after the erase.
  superlayer_.reset();
  if (!parent) return;
  auto& list = parent->sublayers_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
}

const KyAnimation* KyLayer::runningAnimation(KyAnimatedProperty property) const {
  for (const KyAnimation& a : animations_) {
    if (a.property == property) return &a;
  }
  return nullptr;
}

bool KyLayer::isAnimating(KyAnimatedProperty property) const { return runningAnimation(property) != nullptr; }

double KyLayer::presentationOpacity(std::optional<TimePoint> now) const {
  // With no time given, the running animation is not consulted and the model value is answered.
  const KyAnimation* a = now ? runningAnimation(KyAnimatedProperty::Opacity) : nullptr;
  return a ? a->opacityAt(*now) : opacity_;
}

KyTransform KyLayer::presentationTransform(std::optional<TimePoint> now) const {
  const KyAnimation* a = now ? runningAnimation(KyAnimatedProperty::Transform) : nullptr;
  return a ? a->transformAt(*now) : transform_;
}

void KyLayer::animateOpacity(double to, const KyAnimationOptions& options, KyAnimationCompletion completion) {
  KyAnimation a;
  a.property = KyAnimatedProperty::Opacity;
  // The shown value is read before the model value changes and before any old animation is
  // dropped. An interrupted fade therefore continues from where it visibly is, not from its
  // target.
  a.fromOpacity = presentationOpacity(std::chrono::steady_clock::now());
  a.toOpacity = to;
  a.completion = std::move(completion);
  opacity_ = to;
  addAnimation(std::move(a), options);
}

void KyLayer::animateTransform(KyTransform to, const KyAnimationOptions& options, KyAnimationCompletion completion) {
  KyAnimation a;
  a.property = KyAnimatedProperty::Transform;
  a.fromTransform = presentationTransform(std::chrono::steady_clock::now());
  a.toTransform = to;
  a.completion = std::move(completion);
  transform_ = to;
  addAnimation(std::move(a), options);
}

void KyLayer::addAnimation(KyAnimation animation, const KyAnimationOptions& options) {
  // A running animation of the same property is completed with false before the new one is added.
  // At most one animation per property is ever in the list.
  if (const KyAnimation* old = runningAnimation(animation.property)) completeAnimation(old->id, false);
  animation.id = nextAnimationId();
  animation.begin = std::chrono::steady_clock::now() + seconds(options.delay);
  animation.duration = options.duration;
  animation.curve = options.curve;
  const uint64_t id = animation.id;
  animations_.push_back(std::move(animation));
  std::weak_ptr<KyLayer> weak = weak_from_this();
  // The timer holds the layer only weakly, so a pending animation does not keep a layer alive. If
  // the animation was already replaced or finished, its id is no longer found and the call does
  // nothing.
  KyMainLoop::shared().addTimer(seconds(options.delay + options.duration), false, [weak, id] {
    if (std::shared_ptr<KyLayer> layer = weak.lock()) layer->completeAnimation(id, true);
  });
}

void KyLayer::completeAnimation(uint64_t id, bool finished) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [id](const KyAnimation& a) { return a.id == id; });
  if (it == animations_.end()) return;
  // The completion is moved out and the entry erased before the callback runs. A completion that
  // starts a new animation then changes a list this call no longer walks.
  KyAnimationCompletion completion = std::move(it->completion);
  animations_.erase(it);
  if (completion) completion(finished);
}

void KyLayer::finishAnimations() {
  // Ids are copied first because each completion may add or remove animations while this loop
  // runs.
  std::vector<uint64_t> ids;
  for (const KyAnimation& a : animations_) ids.push_back(a.id);
  for (uint64_t id : ids) completeAnimation(id, true);
}

void KyLayer::drawInContext(cairo_t* cr) const {
  if (contents_) KyDrawImageInRect(cr, *contents_, {0, 0, frame_.width, frame_.height}, contentMode_, contentsTint_);
}

void KyDrawImageInRect(cairo_t* cr, const KyUIImage& image, KyRect dest, KyContentMode mode,
                       std::optional<KyColor> tint) {
  const KySize size = image.size();
  // Empty images or destinations draw nothing, which also avoids dividing by a zero size.
  if (size.width <= 0 || size.height <= 0 || dest.width <= 0 || dest.height <= 0) return;
  double sx = dest.width / size.width;
  double sy = dest.height / size.height;
  // Example: a 100×50 image in a 200×200 rect gives sx 2 and sy 4. AspectFit uses 2 and draws
  // 200×100, offset down by 50. AspectFill uses 4 and draws 400×200, offset left by 100, and the
  // clip cuts off the overflow. ScaleToFill keeps both factors, and Center draws at 1:1.
  if (mode == KyContentMode::AspectFit) sx = sy = std::min(sx, sy);
  if (mode == KyContentMode::AspectFill) sx = sy = std::max(sx, sy);
  if (mode == KyContentMode::Center) sx = sy = 1;
  cairo_save(cr);
  cairo_rectangle(cr, dest.x, dest.y, dest.width, dest.height);
  cairo_clip(cr);
  cairo_translate(cr, dest.x + (dest.width - size.width * sx) / 2, dest.y + (dest.height - size.height * sy) / 2);
  cairo_scale(cr, sx, sy);
  if (tint) {
    cairo_set_source_rgba(cr, tint->r, tint->g, tint->b, tint->a);
    // The tint colour becomes the source and the image is used only as a mask, so only its alpha
    // counts. The pattern is read under the current translate and scale, like the untinted path.
    cairo_pattern_t* shape = cairo_pattern_create_for_surface(image.surface());
    cairo_pattern_set_filter(shape, CAIRO_FILTER_GOOD);
    cairo_mask(cr, shape);
    cairo_pattern_destroy(shape);
  } else {
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}
