// Filling dlib images from the library's frames and still images.
#pragma once

#include <dlib/array2d.h>
#include <dlib/image_processing/generic_image.h>
#include <dlib/pixel.h>
#include <kylivingdetection/KyImage.h>
#include <kylivingdetection/KySampleBuffer.h>

// True when the frame's pixel bytes really hold height rows of bytesPerRow >= 4 * width.
bool isReadableFrame(const KySampleBuffer& frame);
bool isReadableImage(const KyImage& image);

// Copies a BGRA frame into `out` (height rows x width columns), row by row at the frame's
// bytes per row. False, with `out` cleared, for a frame that is not readable.
bool copyFrameToDlibImage(const KySampleBuffer& frame, dlib::array2d<dlib::bgr_pixel>& out);

// A readable BGRA frame seen in place as a dlib image of bgr_alpha_pixel, whose bytes are in
// the same order. The landmark fit samples a few thousand of a frame's pixels, so copying all of
// them first costs more than the samples; dlib's intensity of a bgr_alpha_pixel ignores alpha
// and equals that of the bgr_pixel a copy would hold. Borrows the frame, which must outlive it.
struct KyFramePixels {
  const KySampleBuffer* frame = nullptr;
};

// dlib's generic image interface for KyFramePixels (read only).
inline long num_rows(const KyFramePixels& image) { return image.frame->height; }
inline long num_columns(const KyFramePixels& image) { return image.frame->width; }
inline long width_step(const KyFramePixels& image) { return image.frame->bytesPerRow; }
inline const void* image_data(const KyFramePixels& image) { return image.frame->data(); }

namespace dlib {
template <>
struct image_traits<KyFramePixels> {
  typedef bgr_alpha_pixel pixel_type;
};
}  // namespace dlib

// Fills `out` from a still image. Grey images give equal blue, green and red; images with
// alpha are premultiplied when `premultipliedAlpha` is set, their alpha ignored otherwise.
// An unreadable image leaves `out` empty.
void UIImageToDlibImage(const KyImage& image, dlib::array2d<dlib::bgr_pixel>& out, bool premultipliedAlpha);
