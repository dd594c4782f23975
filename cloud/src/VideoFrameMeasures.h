// What the session video reader measures on one decoded frame's pixels (BGRA, as the decoder
// hands them out): the background's colour, the grey samples the picture's change is taken
// from, the whole frame's grey thumbnail, and the colours of the face's patches under its
// landmarks. VideoFeatures.h says what each measure means.
//
// Thread safety: pure functions; they read their arguments only.
#pragma once

#include <kylivingdetection/KySampleBuffer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VideoFeatures.h"

// Where a picture's colours lie within a pixel: bytes per pixel and the red, green and blue
// bytes' offsets.
struct PixelLayout {
  int step = 4;
  int red = 2, green = 1, blue = 0;
};
inline constexpr PixelLayout kBgraPixels{4, 2, 1, 0};
inline constexpr PixelLayout kRgbPixels{3, 0, 1, 2};

// The 32 x 32 grey thumbnail (0.299 R + 0.587 G + 0.114 B, box-averaged) of the picture's
// centre square, row by row.
std::vector<uint8_t> centreThumbnailOf(const uint8_t* pixels, int width, int height, size_t bytesPerRow,
                                       PixelLayout layout);
std::vector<uint8_t> centreThumbnailOf(const KySampleBuffer& frame);

// Mean colour of the strip along the frame's left, right and top borders (every fourth pixel).
VideoRgb backgroundColourOf(const KySampleBuffer& frame);

// Grey levels of every fourth pixel of every fourth row: what two frames' change compares.
struct GreySamples {
  int width = 0;
  int height = 0;
  std::vector<double> values;
};
GreySamples greySamplesOf(const KySampleBuffer& frame);
// Mean absolute difference of two frames' samples (0..255); 255 for frames of different sizes.
double meanChangeBetween(const GreySamples& frame, const GreySamples& previous);

// The fine grain of the picture: the standard deviation, in grey levels, of what a 3 x 3
// Laplacian finds on every second pixel of every second row, taken where it finds no edge (an
// answer under 24 grey levels: a camera's noise of a few levels lies far below, an edge's far
// above; noise of more than 2 grey levels reads low, its tail cut off). A camera sensor leaves such grain in every frame, even through the recording's
// compression; a rendered or denoised picture leaves less.
double grainOf(const KySampleBuffer& frame);

// The front and sides patches' mean colours under `features.points` (the fitted landmarks).
void measureFacePatches(const KySampleBuffer& frame, VideoFrameFeatures& features);
