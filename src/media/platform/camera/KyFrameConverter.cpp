/*
 * Converts one decoded FFmpeg picture into a BGRA frame of the configured size. convert checks the
 * sizes and crops the picture in place to the target's aspect. It then scales and converts the
 * picture with a swscale context kept across calls, and mirrors the rows when asked. Each frame
 * owns a fresh pixel buffer through a shared_ptr, so it stays valid after later conversions.
 */
#include "platform/camera/KyFrameConverter.h"

#include <algorithm>
#include <cstring>
#include <vector>

void kyMirrorBGRARows(uint8_t* bgra, int32_t width, int32_t height, int32_t bytesPerRow) {
  for (int32_t y = 0; y < height; ++y) {
    // Rows are found through bytesPerRow, so padded rows work; only the first width pixels of each
    // row move.
    uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
    // Each pixel moves as one 4-byte unit, copied with memcpy so no aligned uint32 access is
    // needed.
    for (int32_t left = 0, right = width - 1; left < right; ++left, --right) {
      uint32_t a;
      uint32_t b;
      std::memcpy(&a, row + left * 4, 4);
      std::memcpy(&b, row + right * 4, 4);
      std::memcpy(row + left * 4, &b, 4);
      std::memcpy(row + right * 4, &a, 4);
    }
  }
}

// Keeps the centred part of the picture that has the target's width:height shape. Offsets stay
// even so subsampled chroma planes crop on whole samples.
bool KyFrameConverter::cropToTargetShape(AVFrame* picture) const {
  const int64_t w = picture->width;
  const int64_t h = picture->height;
  int64_t cropW = w;
  int64_t cropH = h;
  // Compares w/h with width/height by cross-multiplying. For 1920x1080 to 640x640, 1920*640 >
  // 1080*640, so cropW = 1080 and the height is kept.
  if (w * options_.height > h * options_.width) {
    cropW = h * options_.width / options_.height;
  } else {
    cropH = w * options_.height / options_.width;
  }
  // Clearing the low bit rounds the offset down to even, and any odd remainder goes to the right
  // or bottom: 1920 wide cropped to 1080 gives left 420 and right 420.
  const int64_t left = ((w - cropW) / 2) & ~int64_t{1};
  const int64_t top = ((h - cropH) / 2) & ~int64_t{1};
  picture->crop_left = static_cast<size_t>(left);
  picture->crop_right = static_cast<size_t>(w - cropW - left);
  picture->crop_top = static_cast<size_t>(top);
  picture->crop_bottom = static_cast<size_t>(h - cropH - top);
  return av_frame_apply_cropping(picture, AV_FRAME_CROP_UNALIGNED) == 0;
}

KySampleBuffer KyFrameConverter::convert(AVFrame* picture, int64_t timestampMs) {
  if (!picture || picture->width <= 0 || picture->height <= 0 || options_.width <= 0 || options_.height <= 0) {
    return {};
  }
  if (!cropToTargetShape(picture)) return {};
  // release() hands the current context to the call, which reuses it while the size and format
  // still match.
  scaler_.reset(sws_getCachedContext(scaler_.release(), picture->width, picture->height,
                                     static_cast<AVPixelFormat>(picture->format), options_.width, options_.height,
                                     AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_) return {};

  const int32_t bytesPerRow = options_.width * 4;
  auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(bytesPerRow) * options_.height);
  uint8_t* planes[4] = {pixels->data(), nullptr, nullptr, nullptr};
  int strides[4] = {bytesPerRow, 0, 0, 0};
  // sws_scale answers the number of output rows written; anything other than the full target
  // height counts as a failure.
  const int rows = sws_scale(scaler_.get(), picture->data, picture->linesize, 0, picture->height, planes, strides);
  if (rows != options_.height) return {};
  // Mirroring happens after scaling, so it works on the small target picture.
  if (options_.mirrored) kyMirrorBGRARows(pixels->data(), options_.width, options_.height, bytesPerRow);

  KySampleBuffer frame;
  frame.pixels = std::move(pixels);
  frame.width = options_.width;
  frame.height = options_.height;
  frame.bytesPerRow = bytesPerRow;
  frame.timestampMs = timestampMs;
  return frame;
}
