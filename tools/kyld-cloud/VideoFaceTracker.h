// Follows the face through a session video's frames and gives each frame its landmarks and
// patch colours, spending the face detector and the landmark fitter only where the picture
// needs them (together they cost several times the decoding).
//
// Searching. The detector runs on the first frame, on every `searchEvery`-th frame, and on
// every frame while no face is followed; the widest face it finds is fitted. Between searches
// the face to fit is the box of the last landmarks grown by a margin: a face moves little from
// one frame to the next. A search that finds nothing leaves the frame without a face.
//
// Fitting. Landmarks are fitted on at least every `fitEvery`-th frame. The frames between two
// fits are held back until the later one; when each held frame's face, in a coarse grid of
// grey levels over the earlier fit's box, is the blend in time of the two fitted frames' faces
// (a still face, or one moving evenly), its landmarks are that blend too, and only its patch
// colours are measured. A frame whose face is not that blend (a blink, a mouth opening, a
// turn starting or stopping: anything that moves unevenly within the face) is fitted, as are
// the frames held with it, each from the one before. A change of light over the whole face
// (the colour flash) moves every cell alike and does not count.
//
// With `fitEvery` 1 every frame is fitted, as a tracker that never blends.
//
// Thread safety: none; one tracker per video, used by one thread at a time. The detector and
// the fitter themselves may run on several threads at once.
#pragma once

#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KySampleBuffer.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "VideoFeatures.h"

class VideoFaceTracker {
 public:
  struct Settings {
    int searchEvery = 6;
    int fitEvery = 2;
    // Largest difference, in grey levels, of a held frame's grid cell from the fitted frames'
    // blend (after the whole face's mean difference is taken off) that still blends.
    double maxBlendDifference = 6.0;
  };
  // What the tracker spent, for the benchmarks.
  struct Counts {
    int64_t frames = 0;
    int64_t searches = 0;  // detector runs
    int64_t fits = 0;      // landmark fits
    int64_t blended = 0;   // frames whose landmarks are a blend of two fits
  };

  explicit VideoFaceTracker(Settings settings);

  // The next frame and its features measured so far (time, background, change, thumbnail):
  // appends to `done`, in the frames' order, every frame whose face is settled (none while the
  // frame is held back, or it and the frames held before it).
  void add(const KySampleBuffer& frame, VideoFrameFeatures features, std::vector<VideoFrameFeatures>& done);
  // The video ended: settles the frames held back.
  void finish(std::vector<VideoFrameFeatures>& done);

  const Counts& counts() const { return counts_; }

 private:
  static constexpr int kGridSide = 16;
  using Grid = std::array<float, kGridSide * kGridSide>;  // NaN: the cell lies outside the frame
  struct Held {
    KySampleBuffer frame;
    VideoFrameFeatures features;
  };
  // The last fitted frame with a face: what the held frames blend from.
  struct Anchor {
    std::array<VideoPoint, 68> points{};
    KyFaceRect box;
    Grid grid{};
  };

  void settleWith(const KySampleBuffer& frame, VideoFrameFeatures features, bool search,
                  std::vector<VideoFrameFeatures>& done);
  bool heldFramesBlend(const Grid& next) const;
  void fitHeldInTurn(std::vector<VideoFrameFeatures>& done);
  void fit(const KySampleBuffer& frame, VideoFrameFeatures& features, bool search);
  bool following() const;
  std::optional<KyFaceRect> searchFace(const KySampleBuffer& frame);
  void settled(VideoFrameFeatures features, std::vector<VideoFrameFeatures>& done);
  static Grid gridOf(const KySampleBuffer& frame, const KyFaceRect& box);

  Settings settings_;
  Counts counts_;
  std::optional<Anchor> anchor_;
  std::vector<Held> held_;
  // The last settled frame's landmarks, when it had a face: where the next tracked fit starts.
  std::optional<std::array<VideoPoint, 68>> lastPoints_;
  bool slipped_ = false;    // the last fit slipped off the face: search again
  int sinceSearch_ = 0;     // frames since the last search
};
