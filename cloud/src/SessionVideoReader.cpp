/*
 * Reads a session's timeline and movie into the forms the video checks use, and keeps best-image
 * thumbnails as text until the video comes. readSessionTimeline parses the deciphered JSON, ties
 * it to the session's token and resolves each mark to the session's colour digit. readSessionVideo
 * decodes the movie frame by frame and hands each frame's measures to a VideoFaceTracker, which
 * writes the frames into the result. thumbnailsToText and thumbnailsFromText carry thumbnails
 * through the database, and checkBestImagesInVideo compares them with the frames' own thumbnails.
 */
#include "SessionVideoReader.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CloudCodec.h"
#include "UntrustedMovieDecoder.h"
#include "VideoFaceTracker.h"
#include "VideoFrameMeasures.h"
#include "VideoRefusals.h"

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Side of the square grey thumbnails; thumbnailsFromText accepts only pieces of 32 x 32 = 1024
// bytes.
constexpr int kThumbnailSide = 32;
constexpr size_t kMaxMarks = 64;
constexpr double kLongestTimeMs = 3600.0 * 1000;
// The grain hardly changes from frame to frame; every eighth frame gives enough of it.
constexpr int64_t kGrainEvery = 8;

std::optional<double> number(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  // Refuses a value that is not a finite number or whose magnitude exceeds an hour in
  // milliseconds; mark positions are held to the same bound before their own checks.
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble) || std::fabs(item->valuedouble) > kLongestTimeMs) {
    return std::nullopt;
  }
  return item->valuedouble;
}

MovieBudget movieBudgetOf(const SessionVideoLimits& limits) {
  return {limits.maxSide, limits.maxFrames, limits.maxPixels, limits.maxDurationMs, limits.maxFrameRate};
}

}  // namespace

std::optional<SessionTimeline> readSessionTimeline(const std::vector<uint8_t>& clear, const std::string& token,
                                                   const std::string& colours, std::string& error) {
  JsonPtr json(cJSON_ParseWithLength(reinterpret_cast<const char*>(clear.data()), clear.size()), cJSON_Delete);
  const cJSON* said = cJSON_GetObjectItemCaseSensitive(json.get(), "token");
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
  // The video is named by a 64-character string; only its length is checked here.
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
    // Times may repeat but not go back: marks at 0, 120, 120 pass, while 0, 120, 100 fail at the
    // third.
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
    // With colours "01253646" the marks' positions must be 0 to 7 in turn, and the third mark
    // carries '2'.
    timeline.marks.push_back({std::llround(*ms), colours[static_cast<size_t>(*position)]});
  }
  // A partial flash, say 5 marks for 8 colours, is refused; an empty list is let through.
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
  VideoFaceTracker tracker(
      {limits.faceSearchEvery, limits.stillFaceSearchEvery, limits.fitEvery, limits.maxStillDifference});
  GreySamples previous;
  int64_t frames = 0;
  for (;;) {
    KyFrameRead read = source->read();
    if (read.status == KyFrameRead::Status::End) break;
    if (read.status != KyFrameRead::Status::Frame) {
      error = read.error;
      return std::nullopt;
    }
    // The frame is counted before the test, so with maxFrames 3600 it is the 3601st frame read
    // that refuses the movie.
    if (frames++ >= limits.maxFrames) {
      error = video_refusal::kTooLong;
      return std::nullopt;
    }
    VideoFrameFeatures features;
    features.ms = source->lastPresentationMs();
    features.background = backgroundColourOf(read.frame);
    GreySamples samples = greySamplesOf(read.frame);
    // The first frame has no predecessor and counts as no change.
    features.change = previous.values.empty() ? 0 : meanChangeBetween(samples, previous);
    features.thumbnail = centreThumbnailOf(read.frame);
    // frames has already been advanced, so grain is measured on the 1st, 9th, 17th frame and so
    // on.
    if ((frames - 1) % kGrainEvery == 0) features.grain = grainOf(read.frame);
    tracker.add(read.frame, std::move(features), video.frames);
    previous = std::move(samples);
  }
  // Emptiness is tested only after finish, since the tracker also writes frames into video.frames
  // there.
  tracker.finish(video.frames);
  if (video.frames.empty()) {
    error = video_refusal::kNoFrame;
    return std::nullopt;
  }
  return video;
}

std::vector<uint8_t> movieThumbnailOfImage(const uint8_t* rgb, int width, int height) {
  // Each RGB row is width * 3 bytes long.
  return centreThumbnailOf(rgb, width, height, static_cast<size_t>(width) * 3, kRgbPixels);
}

std::string thumbnailsToText(const std::vector<std::vector<uint8_t>>& thumbnails) {
  std::string text;
  for (const auto& thumbnail : thumbnails) {
    if (!text.empty()) text += ',';
    text += base64Text(thumbnail);
  }
  return text;
}

std::optional<std::vector<std::vector<uint8_t>>> thumbnailsFromText(const std::string& text) {
  std::vector<std::vector<uint8_t>> thumbnails;
  size_t from = 0;
  // An empty text gives no thumbnails, while an empty piece between two commas fails the size
  // check.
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
    // 255 is the largest mean difference two grey thumbnails can have, so a thumbnail with no
    // frame of its size to compare against is always reported.
    double nearest = 255;
    for (const VideoFrameFeatures& frame : video.frames) {
      if (frame.thumbnail.size() != thumbnails[i].size()) continue;
      double sum = 0;
      for (size_t k = 0; k < frame.thumbnail.size(); ++k) sum += std::abs(frame.thumbnail[k] - thumbnails[i][k]);
      nearest = std::min(nearest, sum / static_cast<double>(frame.thumbnail.size()));
    }
    if (nearest > maxMeanDifference) {
      // Images are numbered from 1 in the reason.
      reasons.push_back("images: best face image " + std::to_string(i + 1) + " is no frame of the session video");
    }
  }
  return reasons;
}
