/*
 * Paints a layer tree with cairo, at either its model values or the values shown at a given time.
 * drawLayer moves into each layer's space and groups it when opacity or a mask must apply to the
 * whole. drawContents paints the background and own content, then recurses into the sublayers.
 * snapshot renders a root into a new image, writePNG streams that image to a file, and
 * drawBrightness darkens a finished frame.
 */
#include "platform/ui/KyRenderer.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/ui/KyScreen.h"
#include "utils/LDTLog.h"

namespace {

// Moves the context into the layer's coordinates: its frame origin, then its transform
// about its centre.
void enterLayer(cairo_t* cr, const KyLayer& layer, const KyTransform& t) {
  const KyRect f = layer.frame();
  cairo_translate(cr, f.x, f.y);
  if (t.isIdentity()) return;
  // Example: a 100×50 frame scaled by 2 keeps its centre (50, 25) fixed. tx and ty then shift that
  // centre.
  cairo_translate(cr, f.width / 2 + t.tx, f.height / 2 + t.ty);
  cairo_rotate(cr, t.rotation);
  cairo_scale(cr, t.scaleX, t.scaleY);
  cairo_translate(cr, -f.width / 2, -f.height / 2);
}

// The PNG file being written, with every write and the close checked: stdio's buffering would
// hide a full disk until a close whose error nobody reads, leaving a picture cut short.
class PngFile {
 public:
  explicit PngFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
  ~PngFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int error() const { return error_; }

  // Loops until every byte is written, because write may accept only part of the data. EINTR is
  // retried, and a write of zero bytes is reported as ENOSPC.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<PngFile*>(closure);
    while (length > 0) {
      const ssize_t n = ::write(file->fd_, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        file->error_ = n < 0 ? errno : ENOSPC;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      data += n;
      length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  }

  bool close() {
    // The descriptor is taken out first, so the destructor does not close it a second time whether
    // or not this close succeeds.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0) return true;
    error_ = errno;
    return false;
  }

  // Only a regular file is removed: the path may name a device, such as /dev/full.
  void removePartial() const {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_;
  int error_ = 0;
};

}  // namespace

void KyRenderer::drawContents(cairo_t* cr, const KyLayer& layer, std::optional<TimePoint> now) {
  const KyRect b = layer.bounds();
  if (layer.masksToBounds()) {
    // The clip uses the layer's own space (0, 0, width, height) and is set before the background,
    // so it also limits every sublayer.
    cairo_rectangle(cr, 0, 0, b.width, b.height);
    cairo_clip(cr);
  }
  const KyColor bg = layer.backgroundColor();
  if (bg.a > 0) {
    cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
    cairo_rectangle(cr, 0, 0, b.width, b.height);
    cairo_fill(cr);
  }
  layer.drawInContext(cr);
  // Only sublayers are shifted by the bounds origin, which scrolls them. The background and own
  // content stay in place.
  cairo_translate(cr, -b.x, -b.y);
  // Sublayers are drawn in list order, so later ones cover earlier ones.
  for (const auto& sub : layer.sublayers()) drawLayer(cr, *sub, now);
}

void KyRenderer::drawLayer(cairo_t* cr, const KyLayer& layer, std::optional<TimePoint> now) {
  // A hidden or fully transparent layer skips its whole subtree, including the mask.
  if (layer.isHidden()) return;
  const double opacity = std::clamp(layer.presentationOpacity(now), 0.0, 1.0);
  if (opacity <= 0) return;
  cairo_save(cr);
  enterLayer(cr, layer, layer.presentationTransform(now));
  // Opacity below 1 needs a group so it applies to the composite picture. Overlapping sublayers
  // then do not show through each other.
  const bool grouped = opacity < 1 || layer.mask();
  if (!grouped) {
    drawContents(cr, layer, now);
    cairo_restore(cr);
    return;
  }
  cairo_push_group(cr);
  drawContents(cr, layer, now);
  cairo_pattern_t* content = cairo_pop_group(cr);
  if (const auto& mask = layer.mask()) {
    cairo_push_group(cr);
    // The mask is drawn through drawLayer in this layer's space, so the mask's own frame,
    // transform and opacity shape the coverage.
    drawLayer(cr, *mask, now);
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    cairo_push_group(cr);
    cairo_set_source(cr, content);
    // The content is painted through the mask's alpha into a third group, which then replaces the
    // content pattern.
    cairo_mask(cr, coverage);
    cairo_pattern_destroy(coverage);
    cairo_pattern_destroy(content);
    content = cairo_pop_group(cr);
  }
  cairo_set_source(cr, content);
  cairo_paint_with_alpha(cr, opacity);
  cairo_pattern_destroy(content);
  cairo_restore(cr);
}

std::shared_ptr<KyUIImage> KyRenderer::snapshot(const KyLayer& root, double scale, std::optional<TimePoint> now) {
  const KyRect f = root.frame();
  // Pixel sizes are rounded and kept at least 1. For example, a width of 375 at scale 2 gives 750,
  // and a width of 0 gives 1.
  const int w = std::max(1, static_cast<int>(f.width * scale + 0.5));
  const int h = std::max(1, static_cast<int>(f.height * scale + 0.5));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  // This cancels the root's frame origin, which enterLayer adds back, so the root lands at the
  // image's top-left corner.
  cairo_translate(cr, -f.x, -f.y);
  drawLayer(cr, root, now);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return std::make_shared<KyUIImage>(surface);
}

bool KyRenderer::writePNG(const KyLayer& root, const std::string& path, double scale, std::optional<TimePoint> now) {
  std::shared_ptr<KyUIImage> image = snapshot(root, scale, now);
  PngFile file(path);
  if (!file.isOpen()) {
    LDT_LOGE("cannot create %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  const cairo_status_t status = cairo_surface_write_to_png_stream(image->surface(), &PngFile::write, &file);
  // When cairo fails, close is skipped by the short-circuit and the destructor closes the file
  // instead.
  if (status != CAIRO_STATUS_SUCCESS || !file.close()) {
    // The cairo status text is used only when cairo failed and no errno was captured; otherwise
    // the captured errno is described.
    const std::string reason = status != CAIRO_STATUS_SUCCESS && file.error() == 0 ? cairo_status_to_string(status)
                                                                                     : std::strerror(file.error());
    LDT_LOGE("cannot write %s: %s", path.c_str(), reason.c_str());
    // On any failure a partly written regular file is deleted, so no cut-short picture remains.
    file.removePartial();
    return false;
  }
  return true;
}

void KyRenderer::drawBrightness(cairo_t* cr, KySize size, double brightness) {
  // Example: at half the normal brightness, belowNormal is 0.5 and the overlay is 0.4 black. At
  // zero brightness it is 0.8 black, and at or above normal nothing is drawn.
  const double belowNormal = std::clamp(brightness / KyScreen::kNormalBrightness, 0.0, 1.0);
  // Never quite black: a screen turned all the way down still shows its picture faintly.
  const double dim = (1 - belowNormal) * 0.8;
  if (dim <= 0) return;
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, dim);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_fill(cr);
  cairo_restore(cr);
}
