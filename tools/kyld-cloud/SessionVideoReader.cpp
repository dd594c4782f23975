/*
 * Reads a session's timeline and movie into checked structures. The timeline JSON is accepted only
 * when it names this token, a 64-character video digest, and the token's colours once each, in
 * order and in time. The movie is decoded through UntrustedMovieDecoder within the limits' budget,
 * and each frame gets its edge background, its change from the frame before, a centred grey
 * thumbnail and, when a face is fitted, 68 landmarks with front and side patch colours. The
 * thumbnail helpers encode best face images as text and check each against the frames' thumbnails.
 */
#include "SessionVideoReader.h"

#include <cjson/cJSON.h>
#include <kylivingdetection/KyLandmarkEngine.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CloudCodec.h"
#include "UntrustedMovieDecoder.h"
#include "VideoRefusals.h"

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

constexpr int kThumbnailSide = 32;
constexpr int kBackgroundStrip = 24;
constexpr size_t kMaxMarks = 64;
// One hour in milliseconds: number() refuses any larger magnitude, which bounds both times and
// colour positions and keeps the llround calls below well inside long long.
constexpr double kLongestTimeMs = 3600.0 * 1000;

std::optional<double> number(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble) || std::fabs(item->valuedouble) > kLongestTimeMs) {
    return std::nullopt;
  }
  return item->valuedouble;
}

// A BGRA frame's pixel as grey.
double greyAt(const KySampleBuffer& frame, int x, int y) {
  // Bytes run B, G, R, A, so blue takes 0.114 and red 0.299, the Rec. 601 luma weights; nothing
  // here clips x or y, so callers must stay inside the frame.
  const uint8_t* p = frame.pixels->data() + static_cast<size_t>(y) * frame.bytesPerRow + static_cast<size_t>(x) * 4;
  return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
}

// Mean R, G, B of the square of half side `half` around (cx, cy), clipped to the frame.
struct RgbSum {
  double r = 0, g = 0, b = 0;
  int count = 0;
  void addSquare(const KySampleBuffer& frame, double cx, double cy, double half) {
    // The int casts truncate, so cx 10.7 with half 2 covers columns 8 to 12; a square wholly
    // outside the frame leaves x0 > x1 or y0 > y1 and adds nothing.
    const int x0 = std::max(0, static_cast<int>(cx - half)), x1 = std::min(frame.width - 1, static_cast<int>(cx + half));
    const int y0 = std::max(0, static_cast<int>(cy - half)), y1 = std::min(frame.height - 1, static_cast<int>(cy + half));
    for (int y = y0; y <= y1; ++y) {
      const uint8_t* p = frame.pixels->data() + static_cast<size_t>(y) * frame.bytesPerRow;
      for (int x = x0; x <= x1; ++x) {
        b += p[x * 4];
        g += p[x * 4 + 1];
        r += p[x * 4 + 2];
        ++count;
      }
    }
  }
  VideoRgb mean() const {
    if (count == 0) return {};
    return {r / count, g / count, b / count};
  }
};

VideoPoint between(const VideoPoint& a, const VideoPoint& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

double distance(const VideoPoint& a, const VideoPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Eye distance: the distance between the centroids of points 36 to 41 and 42 to 47, the two eyes
// in the 68-point layout.
double interOcular(const std::array<VideoPoint, 68>& p) {
  VideoPoint left{}, right{};
  for (int i = 0; i < 6; ++i) {
    left = {left.x + p[36 + i].x / 6, left.y + p[36 + i].y / 6};
    right = {right.x + p[42 + i].x / 6, right.y + p[42 + i].y / 6};
  }
  return distance(left, right);
}

void measurePatches(const KySampleBuffer& frame, VideoFrameFeatures& features) {
  const auto& p = features.points;
  // Patches scale with the face: eyes 60 pixels apart give half 7.2, squares about 15 pixels
  // across, and half never drops below 2.
  const double half = std::max(2.0, 0.12 * interOcular(p));
  RgbSum front;
  // Front pools three squares into one mean, on the nose bridge and two half-sides outward from
  // each nostril point, 31 and 35; clipped squares weigh less.
  front.addSquare(frame, (p[28].x + p[29].x) / 2, (p[28].y + p[29].y) / 2, half);
  front.addSquare(frame, p[31].x - 2 * half, (p[29].y + p[31].y) / 2, half);
  front.addSquare(frame, p[35].x + 2 * half, (p[29].y + p[35].y) / 2, half);
  features.front = front.mean();
  RgbSum sides;
  // Sides sample the cheeks, 15% of the way from jaw points 2 and 14 towards nose tip 30.
  const VideoPoint left = between(p[2], p[30], 0.15), right = between(p[14], p[30], 0.15);
  sides.addSquare(frame, left.x, left.y, half);
  sides.addSquare(frame, right.x, right.y, half);
  features.sides = sides.mean();
}

VideoRgb backgroundOf(const KySampleBuffer& frame) {
  RgbSum sum;
  // The strip is 24 pixels, or a quarter of the smaller side on small frames: 64 x 48 gives
  // min(24, 16, 12) = 12.
  const int strip = std::min({kBackgroundStrip, frame.width / 4, frame.height / 4});
  for (int y = 0; y < frame.height; y += 4) {
    const uint8_t* row = frame.pixels->data() + static_cast<size_t>(y) * frame.bytesPerRow;
    for (int x = 0; x < frame.width; x += 4) {
      // Every fourth pixel each way, kept only within the strip of the left, right or top edge;
      // the middle of the bottom edge is never sampled.
      if (x >= strip && x < frame.width - strip && y >= strip) continue;
      sum.b += row[x * 4];
      sum.g += row[x * 4 + 1];
      sum.r += row[x * 4 + 2];
      ++sum.count;
    }
  }
  return sum.mean();
}

// Box-averaged grey thumbnail of the region [x0, x0 + side) x [y0, y0 + side).
template <typename Grey>
std::vector<uint8_t> thumbnailOf(int x0, int y0, int side, Grey grey) {
  // Cell (tx, ty) averages source pixels [xa, xb) x [ya, yb): side 480 gives 15 x 15 pixels a
  // cell, while a side below 32 leaves some cells empty, set to 0.
  std::vector<uint8_t> thumbnail(kThumbnailSide * kThumbnailSide);
  for (int ty = 0; ty < kThumbnailSide; ++ty) {
    for (int tx = 0; tx < kThumbnailSide; ++tx) {
      const int xa = x0 + tx * side / kThumbnailSide, xb = x0 + (tx + 1) * side / kThumbnailSide;
      const int ya = y0 + ty * side / kThumbnailSide, yb = y0 + (ty + 1) * side / kThumbnailSide;
      double sum = 0;
      int count = 0;
      for (int y = ya; y < yb; ++y) {
        for (int x = xa; x < xb; ++x, ++count) sum += grey(x, y);
      }
      thumbnail[ty * kThumbnailSide + tx] = static_cast<uint8_t>(std::lround(count > 0 ? sum / count : 0));
    }
  }
  return thumbnail;
}

double meanChange(const KySampleBuffer& frame, const KySampleBuffer& previous) {
  // Frames of different size count as the largest change, 255; otherwise the mean absolute grey
  // difference over every fourth pixel each way.
  if (previous.width != frame.width || previous.height != frame.height) return 255;
  double sum = 0;
  int count = 0;
  for (int y = 0; y < frame.height; y += 4) {
    for (int x = 0; x < frame.width; x += 4, ++count) sum += std::fabs(greyAt(frame, x, y) - greyAt(previous, x, y));
  }
  return count > 0 ? sum / count : 0;
}

// The face: the widest one the detector finds, or, between searches, the box of the last
// frame's landmarks grown by a margin (a face moves little from one frame to the next).
std::optional<KyFaceRect> faceToFit(const KySampleBuffer& frame, const VideoFrameFeatures* last, bool search) {
  // Tracking skips the detector: landmarks spanning x 100 to 200 and y 150 to 260 give margin 10,
  // so the box is at (90, 140), 120 wide and 130 tall.
  if (!search && last != nullptr && last->face) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const VideoPoint& p : last->points) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const double margin = 0.1 * (x1 - x0);
    return KyFaceRect{x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin};
  }
  // Otherwise the detector runs and the widest face is fitted, the first of equal widths; none
  // found gives nullopt.
  const std::vector<KyFaceRect> faces = KyLandmarkEngine::findFaces(frame, 2);
  if (faces.empty()) return std::nullopt;
  return *std::max_element(faces.begin(), faces.end(),
                           [](const KyFaceRect& a, const KyFaceRect& b) { return a.width < b.width; });
}

VideoFrameFeatures featuresOf(const KySampleBuffer& frame, const KySampleBuffer* previous,
                              const VideoFrameFeatures* last, bool search) {
  VideoFrameFeatures features;
  features.background = backgroundOf(frame);
  features.change = previous != nullptr ? meanChange(frame, *previous) : 0;
  // The thumbnail covers the largest centred square: 640 x 480 gives side 480 starting at x 80.
  const int side = std::min(frame.width, frame.height);
  features.thumbnail = thumbnailOf((frame.width - side) / 2, (frame.height - side) / 2, side,
                                   [&](int x, int y) { return greyAt(frame, x, y); });
  std::optional<KyFaceRect> face = faceToFit(frame, last, search);
  if (!face) return features;
  const std::vector<KyLandmarkPoint> points = KyLandmarkEngine::landmarks(frame, *face);
  if (points.size() != 68) return features;
  features.face = true;
  for (size_t i = 0; i < 68; ++i) features.points[i] = {points[i].x, points[i].y};
  measurePatches(frame, features);
  return features;
}

MovieBudget movieBudgetOf(const SessionVideoLimits& limits) {
  return {limits.maxSide, limits.maxFrames, limits.maxPixels, limits.maxDurationMs, limits.maxFrameRate};
}

}  // namespace

std::optional<SessionTimeline> readSessionTimeline(const std::vector<uint8_t>& clear, const std::string& token,
                                                   const std::string& colours, std::string& error) {
  JsonPtr json(cJSON_ParseWithLength(reinterpret_cast<const char*>(clear.data()), clear.size()), cJSON_Delete);
  const cJSON* said = cJSON_GetObjectItemCaseSensitive(json.get(), "token");
  // Unparsable bytes, a non-object or a token that is not a string all end in this one refusal.
  if (!cJSON_IsObject(json.get()) || !cJSON_IsString(said)) {
    error = "the timeline is not readable";
    return std::nullopt;
  }
  if (token != said->valuestring) {
    error = "the timeline belongs to another session";
    return std::nullopt;
  }
  SessionTimeline timeline;
  timeline.token = token;
  const cJSON* digest = cJSON_GetObjectItemCaseSensitive(json.get(), "video");
  if (!cJSON_IsString(digest) || std::string(digest->valuestring).size() != 64) {
    error = "the timeline does not name its video";
    return std::nullopt;
  }
  timeline.videoDigest = digest->valuestring;
  const std::optional<double> flashEnd = number(json.get(), "flashEnd"), sessionEnd = number(json.get(), "sessionEnd");
  const cJSON* marks = cJSON_GetObjectItemCaseSensitive(json.get(), "marks");
  if (!flashEnd || !sessionEnd || !cJSON_IsArray(marks) || static_cast<size_t>(cJSON_GetArraySize(marks)) > kMaxMarks) {
    error = "the timeline is not readable";
    return std::nullopt;
  }
  timeline.flashEndMs = std::llround(*flashEnd);
  timeline.sessionEndMs = std::llround(*sessionEnd);
  const cJSON* mark = nullptr;
  cJSON_ArrayForEach(mark, marks) {
    const std::optional<double> ms = number(mark, "ms"), position = number(mark, "position");
    if (!ms || !position || *position < 0 || *position >= static_cast<double>(colours.size()) ||
        *position != std::floor(*position)) {
      error = "the timeline names a colour this session did not show";
      return std::nullopt;
    }
    if (!timeline.marks.empty() && *ms < static_cast<double>(timeline.marks.back().ms)) {
      error = "the timeline's colours are not in order of time";
      return std::nullopt;
    }
    // The screen shows the token's colours in its order, each once: a sender that repeats,
    // skips or reorders them fits marks to a recording of another session's colours.
    if (*position != static_cast<double>(timeline.marks.size())) {
      error = "the timeline's flash is not this session's colours once each, in order";
      return std::nullopt;
    }
    timeline.marks.push_back({std::llround(*ms), colours[static_cast<size_t>(*position)]});
  }
  // An empty marks array passes; otherwise every colour needs its mark, so three colours with
  // marks for 0 and 1 alone are refused.
  if (!timeline.marks.empty() && timeline.marks.size() != colours.size()) {
    error = "the timeline's flash is not this session's colours once each, in order";
    return std::nullopt;
  }
  return timeline;
}

std::optional<SessionVideo> readSessionVideo(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits,
                                             std::string& error) {
  KyCaptureOptions options;
  options.width = options.height = 480;
  options.mirrored = false;  // recorded as the screen showed it
  options.paced = false;
  auto source = std::make_unique<UntrustedMovieDecoder>(movie, options, movieBudgetOf(limits));
  if (!source->open(error)) return std::nullopt;
  SessionVideo video;
  video.width = options.width;
  video.height = options.height;
  KySampleBuffer previous;
  for (;;) {
    KyFrameRead read = source->read();
    if (read.status == KyFrameRead::Status::End) break;
    if (read.status != KyFrameRead::Status::Frame) {
      error = read.error;
      return std::nullopt;
    }
    // Counted before measuring: with maxFrames 300, the 301st frame read refuses the whole video.
    if (static_cast<int64_t>(video.frames.size()) >= limits.maxFrames) {
      error = video_refusal::kTooLong;
      return std::nullopt;
    }
    // The pointer is used only inside featuresOf, before the push_back that may move the vector's
    // storage.
    const VideoFrameFeatures* last = video.frames.empty() ? nullptr : &video.frames.back();
    // Frame indices that are multiples of faceSearchEvery search: with 6, frames 0, 6, 12 and so
    // on; a setting of 0 or below searches every frame.
    const bool search = video.frames.size() % static_cast<size_t>(std::max(1, limits.faceSearchEvery)) == 0;
    // Without a face in the frame before, faceToFit searches whatever `search` says.
    VideoFrameFeatures features = featuresOf(read.frame, previous.empty() ? nullptr : &previous, last, search);
    features.ms = source->lastPresentationMs();
    video.frames.push_back(std::move(features));
    // Kept for the next frame's change; the first frame has none, so its change is 0.
    previous = std::move(read.frame);
  }
  if (video.frames.empty()) {
    error = video_refusal::kNoFrame;
    return std::nullopt;
  }
  return video;
}

// Builds the same centred thumbnail from tightly packed RGB, three bytes a pixel, with the same
// luma weights in RGB order, so it compares with the BGRA frames' thumbnails.
std::vector<uint8_t> movieThumbnailOfImage(const uint8_t* rgb, int width, int height) {
  const int side = std::min(width, height);
  return thumbnailOf((width - side) / 2, (height - side) / 2, side, [&](int x, int y) {
    const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  });
}

std::string thumbnailsToText(const std::vector<std::vector<uint8_t>>& thumbnails) {
  std::string text;
  for (const auto& thumbnail : thumbnails) {
    if (!text.empty()) text += ',';
    text += base64Text(thumbnail);
  }
  return text;
}

// Refuses the whole text when any piece is not strict base64 of exactly 1024 bytes, so empty
// pieces between commas fail; a trailing comma is accepted.
std::optional<std::vector<std::vector<uint8_t>>> thumbnailsFromText(const std::string& text) {
  std::vector<std::vector<uint8_t>> thumbnails;
  size_t from = 0;
  while (from < text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    std::optional<std::vector<uint8_t>> bytes = strictBase64Decode(text.substr(from, comma - from));
    if (!bytes || bytes->size() != kThumbnailSide * kThumbnailSide) return std::nullopt;
    thumbnails.push_back(std::move(*bytes));
    from = comma + 1;
  }
  return thumbnails;
}

std::vector<std::string> checkBestImagesInVideo(const SessionVideo& video,
                                                const std::vector<std::vector<uint8_t>>& thumbnails,
                                                double maxMeanDifference) {
  std::vector<std::string> reasons;
  for (size_t i = 0; i < thumbnails.size(); ++i) {
    double nearest = 255;
    for (const VideoFrameFeatures& frame : video.frames) {
      if (frame.thumbnail.size() != thumbnails[i].size()) continue;
      double sum = 0;
      for (size_t k = 0; k < frame.thumbnail.size(); ++k) sum += std::abs(frame.thumbnail[k] - thumbnails[i][k]);
      nearest = std::min(nearest, sum / static_cast<double>(frame.thumbnail.size()));
    }
    // A nearest mean difference of 4.2 passes a limit of 6, while 7.5 adds a reason, numbered from
    // 1.
    if (nearest > maxMeanDifference) {
      reasons.push_back("images: best face image " + std::to_string(i + 1) + " is no frame of the session video");
    }
  }
  return reasons;
}
