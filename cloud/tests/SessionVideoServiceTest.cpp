// The session video endpoint of a cloud that requires the video: the message waits for it, a
// video it cannot trust is refused with its reason and loses nothing of the record, and a
// token buys one video after its message.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "CloudTestSupport.h"
#include "platform/movie/KyMovieWriter.h"
#include "utils/AesCipher.h"
#include "utils/CodecUtil.h"
#include "utils/Sha256.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

namespace {

constexpr const char* kAwaited = "video: the session video has not arrived";

// A short real H.264 movie, written by the library's recorder: 480 x 640 frames of a moving
// gradient, 100 ms apart, cropped square as a session's recording is.
std::vector<uint8_t> recordedMovie(const std::filesystem::path& dir, int frames = 12) {
  const std::string path = (dir / "movie.mov").string();
  {
    KyMovieWriter writer(path);
    std::vector<uint8_t> pixels(480 * 640 * 4);
    for (int f = 0; f < frames; ++f) {
      for (size_t i = 0; i < pixels.size(); i += 4) {
        const size_t pixel = i / 4;
        pixels[i] = static_cast<uint8_t>((pixel % 480 + f * 9) & 0xFF);
        pixels[i + 1] = static_cast<uint8_t>((pixel / 480) & 0xFF);
        pixels[i + 2] = static_cast<uint8_t>(f * 20);
        pixels[i + 3] = 255;
      }
      const KySampleBuffer frame = KySampleBuffer::copyOf(pixels.data(), 480, 640, 0, 1'000'000 + f * 100);
      if (!writer.isVideoInputReady()) writer.setUpVideoInput(KyMovieVideoSettings::forFrame(480, 640));
      writer.appendVideoSampleBuffer(frame);
    }
    writer.finishWriting({});
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Base64 of bytes enciphered with the library's current shared key, as the library seals them.
std::string sealedNow(const std::string& bytes) {
  char* text = nullptr;
  EXPECT_EQ(aesEncryption2(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kAesKeyShared, &text), 0);
  std::string sealed = text != nullptr ? text : "";
  mFree(text);
  return sealed;
}

std::string timelineFor(const std::string& token, const std::vector<uint8_t>& movie) {
  return "{\"token\":\"" + token + "\",\"video\":\"" + sha256Hex(movie.data(), movie.size()) +
         "\",\"marks\":[],\"flashEnd\":0,\"sessionEnd\":1000}";
}

// A timeline whose marks name these sequence positions, 300 ms apart.
std::string timelineMarking(const std::string& token, const std::vector<uint8_t>& movie,
                            const std::vector<int>& positions) {
  std::string marks;
  for (size_t i = 0; i < positions.size(); ++i) {
    marks += std::string(i > 0 ? "," : "") + "{\"ms\":" + std::to_string(100 + 300 * i) +
             ",\"position\":" + std::to_string(positions[i]) + "}";
  }
  std::string timeline = timelineFor(token, movie);
  timeline.replace(timeline.find("\"marks\":[]"), 10, "\"marks\":[" + marks + "]");
  return timeline;
}

// A motion-JPEG stream of one picture followed by lines that are no part of it: the decoder
// opens it, hands out the picture and then fails to read on, in words that name its file.
std::string brokenMotionJpeg(const std::vector<uint8_t>& jpeg) {
  std::string stream = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                       "\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) + "\r\n";
  for (int line = 0; line < 8; ++line) stream += "no part of the stream\r\n";
  return stream;
}

class SessionVideoServiceTest : public ::testing::Test {
 protected:
  static CloudSettings videoSettings() {
    CloudSettings settings = anyActionSettings();
    settings.requireVideo = true;
    return settings;
  }
  SessionVideoServiceTest() : harness((dir.path() / "cloud.db").string(), videoSettings()) {
    harness.now = static_cast<int64_t>(time(nullptr));
    movie = recordedMovie(dir.path());
  }

  // A token for a blink session whose message (of the portrait, unless `images` are given) has
  // arrived; the library's shared key is its key.
  std::string sessionWithMessage(std::vector<std::vector<uint8_t>> images = {}) {
    KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
    EXPECT_EQ(init.code(), 0) << init.msg();
    const std::string token = memberOf(harness.service->init(init.data(), client).json, "token");
    if (images.empty()) images = {*portrait};
    auto message = sealVerifyMsg(images, nullptr, harness.now);
    EXPECT_TRUE(message);
    CloudReply uploaded = harness.service->upload(token, message.value_or(""), client);
    EXPECT_EQ(codeOf(uploaded.json), "0000") << uploaded.json;
    return token;
  }

  std::vector<std::string> recordReasons(const std::string& token) {
    auto session = harness.store->findSession(token);
    EXPECT_TRUE(session);
    auto record = session ? harness.store->findRecordOfSession(session->sessionId) : std::nullopt;
    EXPECT_TRUE(record);
    return record ? record->reasons : std::vector<std::string>{};
  }

  CloudReply send(const std::string& token, const std::string& video, const std::string& timeline) {
    return harness.service->sessionVideo(token, video, timeline, client);
  }

  void SetUp() override {
    portrait = portraitJpeg();
    if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  }

  ScratchDir dir;
  ServiceHarness harness;
  std::string client = "127.0.0.1";  // a refusal counts against it: cases each take their own
  std::vector<uint8_t> movie;
  std::optional<std::vector<uint8_t>> portrait;
};

bool mentions(const std::vector<std::string>& reasons, const std::string& text) {
  for (const auto& reason : reasons) {
    if (reason.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SessionVideoServiceTest, AMessageAloneWaitsForItsVideoAndKeepsTheKeyForIt) {
  const std::string token = sessionWithMessage();
  EXPECT_EQ(recordReasons(token), std::vector<std::string>{kAwaited});
  auto session = harness.store->findSession(token);
  EXPECT_EQ(session->state, "awaiting video");
  EXPECT_FALSE(session->shareKey.empty());
  EXPECT_FALSE(session->imageThumbnails.empty());
}

TEST_F(SessionVideoServiceTest, KeepsThumbnailsOfTheImagesThatPassedOnly) {
  // Refused images are never decoded for thumbnails: not one of another size (a large one
  // would cost its whole frame of pixels), nor one the judge found no face in.
  const std::string token = sessionWithMessage({blankJpeg(), *portrait, blankJpeg(960, 1280), blankJpeg(640, 480)});
  auto session = harness.store->findSession(token);
  ASSERT_TRUE(session);
  auto thumbnails = thumbnailsFromText(session->imageThumbnails);
  ASSERT_TRUE(thumbnails);
  EXPECT_EQ(thumbnails->size(), 1u);
  const std::vector<std::string> reasons = recordReasons(token);
  EXPECT_TRUE(mentions(reasons, "image 1 shows 0 faces")) << ::testing::PrintToString(reasons);
  EXPECT_TRUE(mentions(reasons, "image 3 is 960x1280")) << ::testing::PrintToString(reasons);
}

TEST_F(SessionVideoServiceTest, AReadableVideoIsJudgedIntoTheMessagesRecord) {
  const std::string token = sessionWithMessage();
  const std::string movieText(movie.begin(), movie.end());
  CloudReply answer = send(token, sealedNow(movieText), sealedNow(timelineFor(token, movie)));
  EXPECT_EQ(codeOf(answer.json), "0000") << answer.json;
  const std::vector<std::string> reasons = recordReasons(token);
  EXPECT_FALSE(mentions(reasons, kAwaited));
  // A gradient has no face, blinks never and does not show the message's photograph.
  EXPECT_TRUE(mentions(reasons, "continuity:")) << ::testing::PrintToString(reasons);
  EXPECT_TRUE(mentions(reasons, "images: best face image 1 is no frame")) << ::testing::PrintToString(reasons);
  auto session = harness.store->findSession(token);
  EXPECT_EQ(session->state, "used");
  EXPECT_TRUE(session->shareKey.empty());
  EXPECT_TRUE(session->imageThumbnails.empty());
  // One video per token.
  EXPECT_EQ(codeOf(send(token, sealedNow(movieText), sealedNow(timelineFor(token, movie))).json), "1008");
}

TEST_F(SessionVideoServiceTest, RefusesVideosItCannotTrustAndKeepsTheRecord) {
  const std::string movieText(movie.begin(), movie.end());
  struct Case {
    const char* name;
    // Makes the sealed video and timeline for `token`, sealed under its key unless it says.
    std::function<std::pair<std::string, std::string>(const std::string& token)> make;
    const char* reason;
  };
  auto marking = [&](std::vector<int> positions) {
    return [&, positions](const std::string& token) {
      return std::make_pair(sealedNow(movieText), sealedNow(timelineMarking(token, movie, positions)));
    };
  };
  const char* const notOnceInOrder = "video: the timeline's flash is not this session's colours once each, in order";
  const std::vector<Case> cases = {
      {"a flipped byte inside the sealed movie",
       [&](const std::string& token) {
         std::string video = sealedNow(movieText);
         video[video.size() / 2] = video[video.size() / 2] == 'A' ? 'B' : 'A';
         return std::make_pair(video, sealedNow(timelineFor(token, movie)));
       },
       "video: the video is not"},
      {"the sealed movie cut short",
       [&](const std::string& token) {
         std::string video = sealedNow(movieText);
         return std::make_pair(video.substr(0, video.size() / 2 / 4 * 4), sealedNow(timelineFor(token, movie)));
       },
       "video: the video is not"},
      {"the movie cut short before sealing",
       [&](const std::string& token) {
         return std::make_pair(sealedNow(movieText.substr(0, movieText.size() / 2)),
                               sealedNow(timelineFor(token, movie)));
       },
       "video: the video is not the one its timeline was sealed with"},
      {"a timeline of another token",
       [&](const std::string&) {
         return std::make_pair(sealedNow(movieText), sealedNow(timelineFor("another token", movie)));
       },
       "video: the timeline belongs to another session"},
      {"a timeline naming a colour the session did not show",
       [&](const std::string& token) {
         std::string timeline = timelineFor(token, movie);
         timeline.replace(timeline.find("\"marks\":[]"), 10, "\"marks\":[{\"ms\":10,\"position\":40}]");
         return std::make_pair(sealedNow(movieText), sealedNow(timeline));
       },
       "video: the timeline names a colour this session did not show"},
      // The token's colours once each, in order: anything else fits marks to a recording of
      // another session's colours.
      {"a timeline that shows a colour twice", marking({0, 1, 1}), notOnceInOrder},
      {"a timeline that skips a colour", marking({0, 2, 3}), notOnceInOrder},
      {"a timeline that reorders the colours", marking({1, 0, 2}), notOnceInOrder},
      {"a timeline that stops before the last colour", marking({0, 1, 2}), notOnceInOrder},
      {"not a movie",
       [&](const std::string& token) {
         const std::string bytes(4096, 'x');
         const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
         return std::make_pair(sealedNow(bytes), sealedNow(timelineFor(token, raw)));
       },
       "video: the video is not a movie that can be read"},
      // Decoded, it would break off after its first picture in words that name a file; it is
      // refused before any decoding as a kind no device records.
      {"a motion-JPEG movie that breaks off after its first picture",
       [&](const std::string& token) {
         const std::string broken = brokenMotionJpeg(*portrait);
         const std::vector<uint8_t> raw(broken.begin(), broken.end());
         return std::make_pair(sealedNow(broken), sealedNow(timelineFor(token, raw)));
       },
       "video: the video is not a movie that can be read: a session's is H.264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::string("127.0.0.") + std::to_string(&c - cases.data() + 10);
    const std::string token = sessionWithMessage();
    const auto [video, timeline] = c.make(token);
    CloudReply answer = send(token, video, timeline);
    EXPECT_EQ(codeOf(answer.json), "1005") << answer.json;
    const std::vector<std::string> reasons = recordReasons(token);
    EXPECT_TRUE(mentions(reasons, c.reason)) << ::testing::PrintToString(reasons);
    // The record's reasons are the cloud's own words: no file of the server, nothing the decoder said.
    EXPECT_FALSE(mentions(reasons, "/tmp") || mentions(reasons, "kyld-cloud-video") || mentions(reasons, "failed"))
        << ::testing::PrintToString(reasons);
    EXPECT_EQ(harness.store->findSession(token)->state, "used");
  }
}

TEST_F(SessionVideoServiceTest, AnotherSessionsSealedVideoIsRefused) {
  const std::string movieText(movie.begin(), movie.end());
  const std::string first = sessionWithMessage();
  const std::string firstVideo = sealedNow(movieText), firstTimeline = sealedNow(timelineFor(first, movie));
  const std::string second = sessionWithMessage();  // a new shared key
  CloudReply answer = send(second, firstVideo, firstTimeline);
  EXPECT_EQ(codeOf(answer.json), "1005") << answer.json;
  EXPECT_TRUE(mentions(recordReasons(second), "video: the timeline")) << ::testing::PrintToString(recordReasons(second));
  // The first session still waits for its own.
  EXPECT_EQ(harness.store->findSession(first)->state, "awaiting video");
}

TEST_F(SessionVideoServiceTest, AVideoWithoutItsMessageOrForAnUnknownTokenIsRefused) {
  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  const std::string token = memberOf(harness.service->init(init.data(), client).json, "token");
  const std::string movieText(movie.begin(), movie.end());
  EXPECT_EQ(codeOf(send(token, sealedNow(movieText), sealedNow(timelineFor(token, movie))).json), "1008");
  EXPECT_EQ(harness.store->findSession(token)->state, "issued");  // its message may still come
  EXPECT_EQ(codeOf(send("unknown", "AAAA", "AAAA").json), "1002");
  EXPECT_EQ(codeOf(send(token, "", "AAAA").json), "1001");
}

}  // namespace
