// Decodes a movie nobody vouches for, straight from its bytes in memory: no file, no URL, no
// protocol. Only the kinds of AcceptedMovies.h get as far as a demuxer; every other is refused
// before any demuxer or decoder runs. A budget bounds the work before and while decoding:
// the picture size from the container and of every decoded picture (a size switch is
// refused), the container's duration and frame count, and, counted on every decoded picture
// before it is converted, the number of pictures, their pixels added up, their time span and
// their pace. FFmpeg never opens anything else (nested inputs are refused) and decodes on one
// thread.
//
// Frames come out as the capture options say (centre crop to their shape, scaled, BGRA), like
// KyLibavFrameSource's. Every failure is one of the fixed reasons of VideoRefusals.h.
//
// Thread safety: one decoder per thread; the movie's bytes must outlive it and stay unchanged.
#pragma once

#include <kylivingdetection/KyFrameSource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AcceptedMovies.h"
#include "platform/camera/KyFrameConverter.h"
#include "platform/camera/KyLibavPtr.h"

struct MovieBudget {
  int maxSide = 1080;                       // picture width and height
  int64_t maxFrames = 3600;                 // decoded pictures
  int64_t maxPixels = 3600LL * 480 * 480;   // decoded pictures' pixels added up
  int64_t maxDurationMs = 130'000;          // by the container, and by the pictures' times
  double maxFrameRate = 60;                 // pictures a second, over the pictures' time span
};

struct AVIOContextDeleter {
  void operator()(AVIOContext* context) const;
};
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextDeleter>;

class UntrustedMovieDecoder {
 public:
  UntrustedMovieDecoder(const std::vector<uint8_t>& movie, const KyCaptureOptions& output, const MovieBudget& budget);
  UntrustedMovieDecoder(const UntrustedMovieDecoder&) = delete;
  UntrustedMovieDecoder& operator=(const UntrustedMovieDecoder&) = delete;

  // Checks the kind, reads the container's header and opens the decoder, decoding nothing.
  // False, with a fixed reason: kNotAccepted for a kind off the list; kNotReadable when the
  // header or the decoder cannot be read or set up; kTooLarge, kTooLong or kTooFast when the
  // container's own figures exceed the budget.
  bool open(std::string& error);
  // The next picture: Frame; End after the last; Failed with a fixed reason when the movie
  // breaks off (kBreaksOff) or a picture exceeds the budget (kTooLarge, kSizeChanges,
  // kTooLong, kTooFast, kTooMuchPicture). A picture the converter cannot take is skipped (it
  // still counts against the budget).
  KyFrameRead read();

  // Presentation time of the last frame read, in milliseconds from the first picture.
  int64_t lastPresentationMs() const { return lastPresentationMs_; }
  // Pictures the decoder has handed out so far, converted or not.
  int64_t picturesDecoded() const { return pictures_; }

 private:
  static int readBytes(void* self, uint8_t* buffer, int size);
  static int64_t seekBytes(void* self, int64_t offset, int whence);
  bool openContainer(const AcceptedContainer& container, std::string& error);
  bool chooseVideoStream(const AcceptedContainer& container, std::string& error);
  bool checkContainerFigures(std::string& error) const;
  bool openDecoder(std::string& error);
  // Next decoded picture into picture_: Frame, End or Failed.
  KyFrameRead::Status decodeNext(std::string& error);
  bool feedDecoder(std::string& error);
  // Counts the picture against the budget; false, with the reason, when it exceeds it.
  bool admitPicture(std::string& error);
  double pictureSeconds() const;

  const std::vector<uint8_t>& movie_;
  size_t position_ = 0;
  MovieBudget budget_;
  KyFrameConverter converter_;
  const AcceptedCodec* codec_ = nullptr;
  // Declared before input_: the demuxer is closed before the reader it reads through.
  AVIOContextPtr reader_;
  KyAVInputPtr input_;
  KyAVCodecPtr decoder_;
  KyAVFramePtr picture_;
  KyAVPacketPtr packet_;
  int streamIndex_ = -1;
  double frameRate_ = 0;
  bool draining_ = false;
  int64_t packets_ = 0;
  int64_t pictures_ = 0;
  int64_t pixels_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::optional<double> firstPictureSeconds_;
  double latestPictureSeconds_ = 0;
  int64_t lastPresentationMs_ = 0;
};
