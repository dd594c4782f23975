// The decoder of movies nobody vouches for: only the kinds a device sends are decoded, every
// other kind is refused before a picture is decoded (a playlist never opens what it names), and
// a movie that would cost more than a session's is stopped early with a clear reason.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "CloudTestSupport.h"
#include "MovieFixtures.h"
#include "UntrustedMovieDecoder.h"
#include "VideoRefusals.h"

namespace {

namespace fs = std::filesystem;
using namespace video_refusal;

// Every movie is decoded to 480 × 480 output, neither mirrored nor paced.
KyCaptureOptions sessionOutput() {
  KyCaptureOptions options;
  options.width = options.height = 480;
  options.mirrored = false;
  options.paced = false;
  return options;
}

// pictures counts the decoder's own work, frames what it hands out. A refused movie can have
// decoded pictures yet handed out fewer frames.
struct Decoded {
  bool opened = false;
  std::string reason;    // the refusal; empty when the movie decoded to its end
  int64_t pictures = 0;  // decoded before the end or the refusal
  int64_t frames = 0;    // handed out
};

// When open fails, it has already written the reason and the loop never runs. Otherwise reading
// continues while frames come. A Failed read stores its error, and any other non-frame status ends
// the loop with the reason left empty. picturesDecoded is read after the loop, so work done before
// a refusal is counted too.
Decoded decodeAll(const std::vector<uint8_t>& movie, const MovieBudget& budget = {}) {
  UntrustedMovieDecoder decoder(movie, sessionOutput(), budget);
  Decoded result;
  result.opened = decoder.open(result.reason);
  for (bool more = result.opened; more;) {
    KyFrameRead read = decoder.read();
    if (read.status == KyFrameRead::Status::Frame) ++result.frames;
    if (read.status == KyFrameRead::Status::Failed) result.reason = read.error;
    more = read.status == KyFrameRead::Status::Frame;
  }
  result.pictures = decoder.picturesDecoded();
  return result;
}

class UntrustedMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ffmpegAvailable()) GTEST_SKIP() << "the ffmpeg command-line tool is not installed";
  }
  // `seconds` of FFmpeg's test picture at `size` and `rate`, encoded as `codec` into `name`.
  std::vector<uint8_t> movie(const std::string& name, const std::string& codec, const std::string& size = "64x64",
                             int rate = 10, double seconds = 1, const std::string& extra = "") {
    return ffmpegMovie(dir.path(), name,
                       "-f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(rate) + " -t " +
                           std::to_string(seconds) + " -c:v " + codec + " -pix_fmt yuv420p " + extra);
  }
  ScratchDir dir;
};

TEST_F(UntrustedMovieTest, TheKindsADeviceSendsAreDecodedWhole) {
  struct Case {
    const char* name;
    const char* file;
    const char* codec;
  };
  for (const Case& c : {Case{"H.264 in MP4", "movie.mp4", "libx264 -preset ultrafast"},
                        Case{"H.264 in MOV", "movie.mov", "libx264 -preset ultrafast"},
                        Case{"VP8 in WebM", "movie.webm", "libvpx -deadline realtime"},
                        Case{"VP9 in WebM", "movie9.webm", "libvpx-vp9 -deadline realtime -cpu-used 8"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = movie(c.file, c.codec);
    ASSERT_FALSE(bytes.empty());
    const Decoded decoded = decodeAll(bytes);
    EXPECT_TRUE(decoded.opened) << decoded.reason;
    EXPECT_EQ(decoded.reason, "");
    EXPECT_EQ(decoded.frames, 10);
  }
}

// H.264 is accepted in MP4 and MOV but refused in Matroska, MPEG-TS and raw. Acceptance therefore
// depends on the container as well as the codec. pictures == 0 checks that the refusal comes
// before any decoding.
TEST_F(UntrustedMovieTest, EveryOtherKindIsRefusedBeforeAPictureIsDecoded) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
  };
  const std::vector<Case> cases = {
      {"MJPEG in Matroska", [&] { return movie("mjpeg.mkv", "mjpeg", "64x64", 10, 1, "-pix_fmt yuvj420p"); }},
      {"H.264 in Matroska", [&] { return movie("h264.mkv", "libx264 -preset ultrafast"); }},
      {"MJPEG in MP4", [&] { return movie("mjpeg.mp4", "mjpeg", "64x64", 10, 1, "-pix_fmt yuvj420p"); }},
      {"MJPEG in AVI", [&] { return movie("mjpeg.avi", "mjpeg", "64x64", 10, 1, "-pix_fmt yuvj420p"); }},
      {"GIF", [&] { return ffmpegMovie(dir.path(), "movie.gif", "-f lavfi -i testsrc=size=64x64:rate=10 -t 1"); }},
      {"raw H.264", [&] { return movie("raw.h264", "libx264 -preset ultrafast", "64x64", 10, 1, "-f h264"); }},
      {"H.264 in MPEG-TS", [&] { return movie("movie.ts", "libx264 -preset ultrafast"); }},
      {"a PNG of 16000 x 16000", [] { return pngDeclaring(16000, 16000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.make();
    ASSERT_FALSE(bytes.empty());
    const Decoded decoded = decodeAll(bytes);
    EXPECT_FALSE(decoded.opened);
    EXPECT_EQ(decoded.reason, kNotAccepted);
    EXPECT_EQ(decoded.pictures, 0);
  }
}

TEST_F(UntrustedMovieTest, APlaylistIsRefusedWithoutOpeningWhatItNames) {
  const fs::path secret = dir.path() / "secret.mp4";
  // The secret movie is written before the watch is added, so its own creation raises no event.
  ASSERT_FALSE(movie("secret.mp4", "libx264 -preset ultrafast").empty());
  const std::string named = secret.string();
  const std::vector<std::pair<const char*, std::string>> playlists = {
      {"HLS", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" + named + "\n#EXTINF:1.0,\nfile://" + named +
                  "\n#EXT-X-ENDLIST\n"},
      {"concat", "ffconcat version 1.0\nfile '" + named + "'\n"},
      {"DASH", "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
               "mediaPresentationDuration=\"PT1S\"><Period><AdaptationSet><Representation id=\"1\" "
               "bandwidth=\"1000\"><BaseURL>file://" + named + "</BaseURL></Representation></AdaptationSet>"
               "</Period></MPD>\n"},
  };
  for (const auto& [name, text] : playlists) {
    SCOPED_TRACE(name);
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, named.c_str(), IN_OPEN | IN_ACCESS), 0);
    const Decoded decoded = decodeAll(std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(decoded.reason, kNotAccepted);
    char events[4096];
    EXPECT_LT(::read(watcher, events, sizeof events), 0) << "the named file was opened";
    ::close(watcher);
  }
}

TEST_F(UntrustedMovieTest, AMovieBeyondTheBudgetIsStoppedEarlyWithItsReason) {
  MovieBudget fewFrames, littlePicture;
  // maxFrames of 50 allows at most 51 pictures before the refusal. maxPixels equals ten 64 × 64
  // pictures, so at most 11 pictures, the one that crosses the limit included.
  fewFrames.maxFrames = 50;
  littlePicture.maxPixels = 10 * 64 * 64;
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    MovieBudget budget;
    const char* reason;
    int64_t maxPictures;  // decoded at most before the refusal
  };
  const std::vector<Case> cases = {
      {"pictures that switch to a larger size", [&] { return sizeSwitchingMovie(dir.path(), 480, 5, 640, 640, 5); },
       {}, kSizeChanges, 6},
      {"pictures that switch to 7680 x 4320", [&] { return sizeSwitchingMovie(dir.path(), 480, 5, 7680, 4320, 2); },
       {}, kTooLarge, 5},
      {"a picture larger than a session's", [&] { return movie("large.mp4", "libx264 -preset ultrafast", "1280x720"); },
       {}, kTooLarge, 0},
      {"a duration of 200 s by the container",
       [&] { return movie("long.mp4", "libx264 -preset ultrafast", "64x64", 1, 200); }, {}, kTooLong, 0},
      {"5000 tiny frames by the container",
       [&] { return movie("tiny.mp4", "libx264 -preset ultrafast", "16x16", 1000, 5); }, {}, kTooLong, 0},
      {"5000 tiny frames in a container that does not count them",
       [&] { return movie("tiny.webm", "libvpx -deadline realtime", "16x16", 1000, 5); }, {}, kTooFast, 32},
      {"more frames than the budget's", [&] { return movie("many.webm", "libvpx -deadline realtime", "64x64", 20, 5); },
       fewFrames, kTooLong, 51},
      {"more picture than the budget's", [&] { return movie("much.mp4", "libx264 -preset ultrafast", "64x64", 20); },
       littlePicture, kTooMuchPicture, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.make();
    ASSERT_FALSE(bytes.empty());
    const Decoded decoded = decodeAll(bytes, c.budget);
    EXPECT_EQ(decoded.reason, c.reason);
    // The upper bound limits how much decoding a refused movie costs, not merely whether it is
    // refused.
    EXPECT_LE(decoded.pictures, c.maxPictures);
  }
}

}  // namespace
