// Follows the face through a session video's frames and gives each frame its landmarks and
// patch colours, spending the face detector and the landmark fitter only where the picture
// needs them (together they cost several times the decoding).
//
// The video checks' bars were set on the reader that fitted every frame and searched every
// sixth: each fit starting from the box of the landmarks before, every sixth from the
// detector's box. Their measures (the relief check's above all) shift with where fits start,
// so the tracker keeps that pattern and saves where the picture shows nothing would change:
//
// Fitting. Landmarks are fitted on at least every `fitEvery`-th frame. The frames between two
// fits are held back until the later one. When the held frames' and the later fit's faces, in
// a coarse grid of grey levels over the earlier fit's box, all stayed within
// `maxStillDifference` of the earlier fit's (the whole face's mean change taken off), the face
// stayed still: the held frames' landmarks are the two fits' blend in time and only their patch
// colours are measured. Otherwise (a blink, an opening mouth, a turn: anything that moves
// within the face) each held frame is fitted from the frame before. So is every frame while
// the face's light changes (its mean moved by a grey level within the last 12 frames: the
// colour flash), however still the face: the colour and relief checks read the flash frame by
// frame.
//
// Searching. Every `searchEvery`-th frame is fitted in the detector's box. While the face stays
// still (and its light too) and where the last search found it, that is the last search's box
// again; the detector itself runs on the first frame, every `stillSearchEvery`-th frame of a
// still face, every `searchEvery`-th otherwise, and on every frame while no face is followed
// (also once a fit slipped off the face or out of the frame). It fits the widest face it finds;
// one that finds nothing leaves the frame without a face.
//
// With `fitEvery` 1 nothing is held: every frame is fitted and every `searchEvery`-th searched,
// as the reader did before.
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
    int searchEvery = 6;        // frames between fits in the detector's box
    int stillSearchEvery = 60;  // frames between detector runs while the face stays still
    int fitEvery = 2;
    // Largest difference, in grey levels, of a grid cell from the last fit's (after the whole
    // face's mean difference is taken off) for the face to count as still.
    double maxStillDifference = 6.0;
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

  // Where a fit starts: from the box of the landmarks before, from the detector's last box, or
  // from a new search.
  enum class Start { Tracked, Detected, Searched };
  // The last search's face: the detector's box, and the centre and width of the landmarks fitted
  // in it.
  struct Detection {
    KyFaceRect box;
    VideoPoint centre;
    double width = 0;
  };

  Start startOfNextFit() const;
  void settleWith(const KySampleBuffer& frame, VideoFrameFeatures features, Start start,
                  std::vector<VideoFrameFeatures>& done);
  bool stayedStill(const Grid& next);
  void fitHeldInTurn(std::vector<VideoFrameFeatures>& done);
  void fit(const KySampleBuffer& frame, VideoFrameFeatures& features, Start start);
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
  bool slipped_ = false;           // the last fit slipped off the face: search again
  std::optional<Detection> detected_;
  bool stillSinceSearch_ = false;  // every span of held frames since the last search stayed still
  int sinceDetected_ = 0;          // frames since the last fit in a detector's box
  int sinceSearch_ = 0;            // frames since the last search
  int sinceLightChanged_ = 1 << 20;  // frames since the face's light last changed
};
