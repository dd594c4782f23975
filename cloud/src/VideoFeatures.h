// A session video reduced to what the cloud's video checks look at: per decoded frame its
// presentation time, the face's 68 landmarks and the mean colours of a few patches; and the
// timeline the device sealed with the video (when each flash colour was shown, in the video's
// clock).
//
// Colours are mean R, G, B (0..255) of the patch's pixels. Patches, in the frame's pixels:
//   front       the nose bridge and the cheeks beside it (between points 28, 29, 31, 35);
//   sides       two small patches 15% in from the jaw contour (points 2 and 14) towards the
//               nose (30): the parts of a face turned away from a screen in front of it;
//   background  a strip 24 pixels wide along the frame's left, right and top borders.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct VideoPoint {
  double x = 0;
  double y = 0;
};

using VideoRgb = std::array<double, 3>;

struct VideoFrameFeatures {
  int64_t ms = 0;                    // presentation time, milliseconds from the video's start
  bool face = false;                 // a face was found and its landmarks fitted
  std::array<VideoPoint, 68> points{};  // when face
  VideoRgb front{};                  // when face
  VideoRgb sides{};                  // when face
  VideoRgb background{};
  // Mean absolute difference of the grey picture from the previous frame's (0..255); 0 for the
  // first frame. A run of zeros is a frozen picture.
  double change = 0;
  // 32 x 32 grey thumbnail of the whole frame, row by row: to find a still image among the frames.
  std::vector<uint8_t> thumbnail;
};

// One flash colour: the colour digit ('0'..'8', the token's sequence at the mark's position;
// 0 black, 1 grey, 2 white, 3 magenta, 4 red, 5 yellow, 6 green, 7 cyan, 8 blue), shown from
// `ms` until the next mark (or `flashEndMs` for the last).
struct FlashMark {
  int64_t ms = 0;
  char colour = '0';
};

struct SessionTimeline {
  std::string token;               // the token the video was recorded under
  std::string videoDigest;         // lowercase hex SHA-256 of the movie's bytes
  std::vector<FlashMark> marks;    // in order of time; empty when nothing was flashed
  int64_t flashEndMs = 0;          // when the screen went back from the last colour
  int64_t sessionEndMs = 0;        // when the session passed, in the video's clock
};

struct SessionVideo {
  int width = 0;
  int height = 0;
  std::vector<VideoFrameFeatures> frames;
};
