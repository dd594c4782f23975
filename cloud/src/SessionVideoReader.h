// Reads what a device sends with its session video: the sealed timeline and the movie, decoded
// from memory by UntrustedMovieDecoder and reduced frame by frame to the features the video checks judge (landmarks by
// the library's own engine, patch colours, picture change, a thumbnail); and the thumbnails of
// the verification message's best face images, kept until the video arrives.
//
// Thread safety: pure functions; each call decodes on its own and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VideoFeatures.h"

struct SessionVideoLimits {
  int64_t maxFrames = 3600;       // two minutes at 30 frames a second
  int maxSide = 1080;             // a session movie is 480 x 480
  // How the face is followed (VideoFaceTracker.h): every faceSearchEvery-th frame fitted in the
  // detector's box, the detector run again on a still face every stillFaceSearchEvery frames;
  // landmarks fitted on at least every fitEvery-th frame, blended between two fits where the
  // face stayed still within maxStillDifference grey levels (fitEvery 1: every frame fitted,
  // as before).
  int faceSearchEvery = 6;
  int stillFaceSearchEvery = 60;
  int fitEvery = 2;
  double maxStillDifference = 6.0;
  // Decoded pictures' pixels added up: two minutes of a session's 480 x 480 at 30 a second.
  int64_t maxPixels = 3600LL * 480 * 480;
  int64_t maxDurationMs = 130'000;  // the longest session, four actions of 30 s, and a margin
  double maxFrameRate = 60;         // a camera's pace at most; more is a movie made to cost
};

// The timeline of `clear` (the deciphered JSON) for the session with this token and colour
// sequence: every mark's position resolved to the session's own colour digit. Nothing, with a
// reason, for anything malformed, another token's, a position outside the sequence, or marks
// that are not every position of the sequence once, in order (no marks at all is read: the
// video checks refuse a video without its flash).
std::optional<SessionTimeline> readSessionTimeline(const std::vector<uint8_t>& clear, const std::string& token,
                                                   const std::string& colours, std::string& error);

// Decodes the movie bytes and extracts each frame's features. Nothing, with one of the fixed
// reasons of VideoRefusals.h, when the bytes are not a whole, decodable movie of an accepted
// kind within the limits. Runs in the calling process: the cloud calls it only inside a
// confined video worker (VideoWorkerPool).
std::optional<SessionVideo> readSessionVideo(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits,
                                             std::string& error);

// The 32 x 32 grey thumbnail of a best face image (RGB, the frame's full 3:4 picture) as it
// appears in the square movie: its centre square, as the recorder crops it.
std::vector<uint8_t> movieThumbnailOfImage(const uint8_t* rgb, int width, int height);

// Thumbnails as text for the database, and back (nothing when malformed).
std::string thumbnailsToText(const std::vector<std::vector<uint8_t>>& thumbnails);
std::optional<std::vector<std::vector<uint8_t>>> thumbnailsFromText(const std::string& text);

// Reasons ("images: ...") unless every thumbnail is, nearly pixel for pixel, one of the frames.
std::vector<std::string> checkBestImagesInVideo(const SessionVideo& video,
                                                const std::vector<std::vector<uint8_t>>& thumbnails,
                                                double maxMeanDifference = 8.0);
