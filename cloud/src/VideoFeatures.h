// A session video reduced to what the cloud's video checks look at: per decoded frame its
// presentation time, the face's 68 landmarks and the mean colours of a few patches; and the
// timeline the device sealed with the video (when each flash colour was shown, in the video's
// clock).
//
// Colours are mean R, G, B (0..255) of the patch's pixels. Patches, in the frame's pixels:
//   front       the nose bridge and the cheeks beside it (between points 28, 29, 31, 35);
//   sides       brightness (mean of R, G, B) along six lines from the face's middle out past
//               its contour, below the eyes and clear of the mouth's corners: through contour
//               points 2, 3 and 4 on the left and 14, 13 and 12 on the right. A line runs from
//               the middle of its pair (points 2 and 14, ...) through its contour point (t = 1)
//               to t = 1.35, sampled every 0.05 in thin strips across the line. Where a face
//               turns away from a screen in front of it, and where its light ends, is read off
//               these profiles;
//   background  a strip 24 pixels wide along the frame's left, right and top borders.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct VideoPoint {
  double x = 0;
  double y = 0;
};

using VideoRgb = std::array<double, 3>;

inline constexpr int kSideLines = 6;
inline constexpr int kSideContourPoints[kSideLines] = {2, 3, 4, 14, 13, 12};
inline constexpr int kSideSteps = 28;     // t = 0, 0.05, ... 1.35
inline constexpr double kSideStep = 0.05;
using SideProfile = std::array<float, kSideSteps>;
using SideProfiles = std::array<SideProfile, kSideLines>;

struct VideoFrameFeatures {
  int64_t ms = 0;                    // presentation time, milliseconds from the video's start
  bool face = false;                 // a face was found and its landmarks fitted
  std::array<VideoPoint, 68> points{};  // when face
  VideoRgb front{};                  // when face
  SideProfiles sides{};              // when face
  VideoRgb background{};
  // Mean absolute difference of the grey picture from the previous frame's (0..255); 0 for the
  // first frame. A run of zeros is a frozen picture.
  double change = 0;
  // 32 x 32 grey thumbnail of the whole frame, row by row: to find a still image among the frames.
  std::vector<uint8_t> thumbnail;
  // The picture's fine grain in grey levels (an estimate of the noise's standard deviation on
  // its flat parts), measured on every eighth frame; NaN on the others.
  double grain = std::numeric_limits<double>::quiet_NaN();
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
