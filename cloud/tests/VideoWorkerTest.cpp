// Session videos judged in confined worker processes: the features are those the server would
// compute itself; what crosses back is checked as untrusted; a worker that crashes, runs out of
// its CPU time or misses its deadline refuses its video and the next video is judged; the
// confinement leaves a worker no file, socket, process or executable memory; FFmpeg's lines
// reach the log printable and rationed.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "CloudTestSupport.h"
#include "DecodeConfinement.h"
#include "ImageCheck.h"
#include "MovieFixtures.h"
#include "SessionVideoWire.h"
#include "VideoRefusals.h"
#include "VideoWorkerPool.h"
#include "WorkerLogRelay.h"
#include "platform/movie/KyMovieWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace video_refusal;

// The portrait photograph recorded as the library records a session, drifting a pixel a frame:
// a real face for the landmark engine in every frame. Empty without the photograph.
std::vector<uint8_t> portraitMovie(const fs::path& dir, int frames) {
  // A missing photograph, or one that does not decode as a complete JPEG, yields an empty result,
  // and SetUp then skips the fixture's tests.
  std::optional<std::vector<uint8_t>> jpeg = portraitJpeg();
  std::optional<DecodedImage> portrait = jpeg ? decodeCompleteJpeg(*jpeg) : std::nullopt;
  if (!portrait) return {};
  const int width = portrait->width, height = portrait->height;
  const fs::path path = dir / "portrait.mov";
  {
    KyMovieWriter writer(path.string());
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (int f = 0; f < frames; ++f) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // Each frame shifts the picture right by f % 8 pixels, so the drift repeats every eight
          // frames and the left edge column is repeated into the gap. For example, at frame 3 the
          // output pixel x = 10 reads source column 7, and x = 1 reads column 0.
          const uint8_t* rgb = &portrait->rgb[(static_cast<size_t>(y) * width + std::max(0, x - f % 8)) * 3];
          uint8_t* out = &bgra[(static_cast<size_t>(y) * width + x) * 4];
          // The photograph's RGB is reordered into BGRA with opaque alpha.
          out[0] = rgb[2], out[1] = rgb[1], out[2] = rgb[0], out[3] = 255;
        }
      }
      // The video input is set up once, on the first frame, sized from the portrait.
      if (!writer.isVideoInputReady()) writer.setUpVideoInput(KyMovieVideoSettings::forFrame(width, height));
      // Timestamps start at a fixed offset and advance 50 per frame.
      writer.appendVideoSampleBuffer(KySampleBuffer::copyOf(bgra.data(), width, height, 0, 1'000'000 + f * 50));
    }
    writer.finishWriting({});
  }  // the file is whole once its writer is gone
  return fileBytes(path);
}

// The logger's lambda captures this, so a CapturedLog must outlive every pool given its logger.
// The mutex lets lines arrive while mentions is searching.
struct CapturedLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  VideoWorkerPool::Logger logger() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  bool mentions(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Only the program is set, from the build's KYLD_CLOUD_PROGRAM; every other setting keeps its
// default, and tests adjust a copy of this.
VideoWorkerSettings workerSettings() {
  VideoWorkerSettings settings;
  settings.program = KYLD_CLOUD_PROGRAM;
  return settings;
}

class VideoWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // dir is declared before movie and so exists when SetUp writes the twenty-frame portrait into
    // it.
    movie = portraitMovie(dir.path(), 20);
    if (movie.empty()) GTEST_SKIP() << "the portrait photograph is not installed";
  }
  ScratchDir dir;
  std::vector<uint8_t> movie;
  CapturedLog log;
};

TEST_F(VideoWorkerTest, AWorkerComputesTheFeaturesThisProcessWould) {
  std::string here, there;
  const std::optional<SessionVideo> inProcess = readSessionVideo(movie, {}, here);
  ASSERT_TRUE(inProcess) << here;
  // More than ten of the twenty frames must carry a face, so the byte comparison below is between
  // real features and not between two empty readings.
  ASSERT_GT(std::count_if(inProcess->frames.begin(), inProcess->frames.end(), [](const auto& f) { return f.face; }), 10);
  VideoWorkerPool pool(workerSettings(), log.logger());
  const std::optional<SessionVideo> inWorker = pool.read(movie, {}, there);
  ASSERT_TRUE(inWorker) << there;
  // Comparing encoded bytes checks every field at once, landmarks and thumbnails included.
  EXPECT_EQ(encodeSessionVideo(*inWorker), encodeSessionVideo(*inProcess));
  // The worker's own refusal crosses back as the same fixed reason.
  const std::vector<uint8_t> gif = ffmpegMovie(dir.path(), "movie.gif", "-f lavfi -i testsrc=size=64x64:rate=10 -t 1");
  // ffmpegMovie gives an empty result where the tool is absent; only this half of the test is then
  // skipped.
  if (!gif.empty()) {
    EXPECT_FALSE(pool.read(gif, {}, there));
    // A format the worker declines comes back as kNotAccepted, which is distinct from the
    // kOverBudget that a failed worker gives.
    EXPECT_EQ(there, kNotAccepted);
  }
}

TEST_F(VideoWorkerTest, AWorkerThatFailsRefusesItsVideoAndTheNextIsJudged) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "the ffmpeg command-line tool is not installed";
  // Forty seconds of the portrait, the session movie over and over: seconds of CPU time.
  const std::vector<uint8_t> longMovie = ffmpegMovie(
      dir.path(), "long.mov", "-stream_loop 39 -i '" + (dir.path() / "portrait.mov").string() + "' -c copy");
  ASSERT_FALSE(longMovie.empty());
  // Read with a face search on every frame: several seconds of CPU time however cheaply the
  // tracker follows a still face.
  SessionVideoLimits costly;
  // The chained assignment sets all three intervals to 1.
  costly.faceSearchEvery = costly.stillFaceSearchEvery = costly.fitEvery = 1;
  struct Case {
    const char* name;
    std::function<void(VideoWorkerSettings&)> adjust;
    const char* logged;   // how the worker ended, in the server's log
    bool judgesNextVideo;  // whether the same pool's next worker judges the short movie
  };
  const std::vector<Case> cases = {
      {"a worker that crashes", [](VideoWorkerSettings& s) { s.extraArguments = {"--abort-after-reading"}; },
       "crashed (ABRT)", false},
      {"a worker that runs out of CPU time", [](VideoWorkerSettings& s) { s.cpuSeconds = 1; },
       "used up its CPU time", true},
      {"a worker that misses its deadline", [](VideoWorkerSettings& s) { s.answerSeconds = 2; },
       "gave no answer before its deadline", true},
  };
  // Each case gets its own pool and log, so mentions sees only that case's lines and one failed
  // worker cannot affect the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoWorkerSettings failing = workerSettings();
    c.adjust(failing);
    CapturedLog caseLog;
    VideoWorkerPool pool(failing, caseLog.logger());
    std::string error;
    EXPECT_FALSE(pool.read(longMovie, costly, error));
    // Each way of failing reaches the caller as the same kOverBudget reason; only the server's log
    // tells them apart.
    EXPECT_EQ(error, kOverBudget);
    EXPECT_TRUE(caseLog.mentions(c.logged)) << ::testing::PrintToString(caseLog.lines);
    // The follow-up read of the short movie runs only for cases marked judgesNextVideo, so the
    // crash case checks the refusal and the log alone.
    if (c.judgesNextVideo) {
      EXPECT_TRUE(pool.read(movie, {}, error)) << error;
    }
  }
  // The server itself is untouched: its pool judges the next video.
  VideoWorkerPool pool(workerSettings(), log.logger());
  std::string error;
  EXPECT_TRUE(pool.read(movie, {}, error)) << error;
}

// This process's children started as video workers (between videos: the starter alone).
std::vector<pid_t> workerChildren() {
  std::vector<pid_t> children;
  // Each numeric /proc entry is a process; entries that vanish mid-scan read as empty and are
  // skipped by the checks below.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name in stat sits in parentheses and may itself contain spaces or ')', so the
    // last ')' marks where the fields resume. For example, "1234 (a b) S 999 ..." gives state S
    // and parent 999.
    const size_t after = line.rfind(')');
    if (after == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(line.substr(after + 1)) >> state >> parent;
    const std::vector<uint8_t> command = fileBytes(entry.path() / "cmdline");
    const std::string commandText(command.begin(), command.end());
    // Zombies are excluded. cmdline separates its arguments with NULs, and find scans the raw
    // bytes across them.
    if (parent == getpid() && state != 'Z' && commandText.find("--video-worker") != std::string::npos) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}

TEST_F(VideoWorkerTest, AStarterThatHasGoneIsReplaced) {
  VideoWorkerPool pool(workerSettings(), log.logger());
  std::string error;
  ASSERT_TRUE(pool.read(movie, {}, error)) << error;
  const std::vector<pid_t> starters = workerChildren();
  // After one video exactly one worker child remains, the starter; the workers that judged the
  // video are gone.
  ASSERT_EQ(starters.size(), 1u);
  ASSERT_EQ(::kill(starters[0], SIGKILL), 0);
  // The read after the starter is killed must still succeed, and the log must record the
  // replacement.
  EXPECT_TRUE(pool.read(movie, {}, error)) << error;
  EXPECT_TRUE(log.mentions("the video workers' starter has gone")) << ::testing::PrintToString(log.lines);
}

TEST_F(VideoWorkerTest, AServerWithoutAWorkerProgramRefusesEveryVideo) {
  // Default settings have no program at all, while absent names a path that does not exist; both
  // must refuse with kOverBudget rather than fail some other way.
  VideoWorkerPool none(VideoWorkerSettings{}, log.logger());
  VideoWorkerSettings missing = workerSettings();
  missing.program = (dir.path() / "no-such-program").string();
  VideoWorkerPool absent(missing, log.logger());
  for (VideoWorkerPool* pool : {&none, &absent}) {
    std::string error;
    EXPECT_FALSE(pool->read(movie, {}, error));
    EXPECT_EQ(error, kOverBudget);
  }
}

TEST(VideoWorkerLog, FfmpegLinesReachTheLogPrintableAndRationed) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "the ffmpeg command-line tool is not installed";
  ScratchDir dir;
  std::vector<uint8_t> movie = ffmpegMovie(dir.path(), "movie.mp4",
                                           "-f lavfi -i testsrc=size=320x320:rate=20 -t 3 -c:v libx264 "
                                           "-preset ultrafast -pix_fmt yuv420p -movflags +faststart");
  ASSERT_FALSE(movie.empty());
  // Picture data damaged past the header: the decoder complains, line after line.
  for (size_t i = movie.size() / 3; i < movie.size(); i += 97) movie[i] ^= 0xA5;
  CapturedLog log;
  VideoWorkerPool pool(workerSettings(), log.logger());
  std::string error;
  // The result is ignored; the test judges only what reached the log.
  pool.read(movie, {}, error);
  int libavLines = 0;
  for (const std::string& line : log.lines) {
    // rfind with position 0 is a prefix test, so only lines relayed from the decoder are counted.
    if (line.rfind("video worker: ffmpeg: ", 0) != 0) continue;
    ++libavLines;
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
  }
  EXPECT_GT(libavLines, 0) << ::testing::PrintToString(log.lines);
  // The damaged stream makes the decoder complain repeatedly, yet at most five lines get through
  // the rationing.
  EXPECT_LE(libavLines, 5);
}

TEST(VideoWorkerLog, LinesAreMadePrintableAndShort) {
  auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  // A trailing newline is dropped rather than replaced.
  EXPECT_EQ(printableLogText(bytes("[h264 @ 0x1] error while decoding MB 3 4\n")),
            "[h264 @ 0x1] error while decoding MB 3 4");
  // A newline inside the text becomes '?', so one decoder line cannot become two log lines. Quotes
  // and backslashes pass unchanged, and the trailing CR LF is dropped.
  EXPECT_EQ(printableLogText(bytes("a\"b\\c\nforged {\"level\":\"error\"}\r\n")), "a\"b\\c?forged {\"level\":\"error\"}");
  EXPECT_EQ(printableLogText(bytes(std::string("caf\xC3\xA9\x1B[31m\x00z", 12))), "caf???[31m?z");
  // A 500-character line is cut to 200 characters.
  EXPECT_EQ(printableLogText(bytes(std::string(500, 'x'))).size(), 200u);
}

TEST(VideoWorkerLog, TheRateLimitAllowsABurstThenItsPace) {
  LogRateLimit limit(3, 60);  // a line a second
  const auto start = LogRateLimit::Clock::now();
  // Three lines at the same instant use up the burst, and the fourth is refused.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow(start));
  EXPECT_FALSE(limit.allow(start));
  EXPECT_FALSE(limit.allow(start + std::chrono::milliseconds(500)));
  // By 1100 ms one line's allowance has come back; it is spent at once, so 1200 ms is refused
  // again.
  EXPECT_TRUE(limit.allow(start + std::chrono::milliseconds(1100)));
  EXPECT_FALSE(limit.allow(start + std::chrono::milliseconds(1200)));
  // After a long quiet spell lines are allowed again.
  EXPECT_TRUE(limit.allow(start + std::chrono::minutes(10)));
}

// ---- What crosses back from a worker -------------------------------------------------------

SessionVideo sampleVideo() {
  SessionVideo video;
  video.width = video.height = 480;
  for (int i = 0; i < 3; ++i) {
    VideoFrameFeatures frame;
    frame.ms = 50 * i;
    // Frame 1 has no face, which exercises the face flag being false.
    frame.face = i != 1;
    // Values depend on both p and i, so a landmark written to the wrong index or frame would show
    // in the comparisons below.
    for (size_t p = 0; p < frame.points.size(); ++p) frame.points[p] = {100.5 + p, 200.25 - i};
    frame.front = {200, 150.5, 120};
    for (int line = 0; line < kSideLines; ++line) {
      for (int step = 0; step < kSideSteps; ++step) frame.sides[line][step] = 100.25f + line + 4.5f * step;
    }
    frame.background = {20, 30, 40};
    frame.change = i * 1.5;
    frame.thumbnail.assign(32 * 32, static_cast<uint8_t>(i * 40));
    // Only frame 0 sets grain; the other frames keep the default, which comes back from decoding
    // as NaN.
    if (i == 0) frame.grain = 0.75;
    video.frames.push_back(frame);
  }
  return video;
}

TEST(SessionVideoWire, AVideoCrossesWhole) {
  const SessionVideo video = sampleVideo();
  const std::vector<uint8_t> bytes = encodeSessionVideo(video);
  // The last argument caps the frame count; 3600 is far above the three frames here.
  std::optional<SessionVideo> back = decodeSessionVideo(bytes.data(), bytes.size(), 3600);
  ASSERT_TRUE(back);
  // Re-encoding the decoded video reproduces the original bytes exactly, so the round trip loses
  // nothing.
  EXPECT_EQ(encodeSessionVideo(*back), bytes);
  EXPECT_EQ(back->frames[2].points[67].x, video.frames[2].points[67].x);
  EXPECT_EQ(back->frames[2].sides[5][27], video.frames[2].sides[5][27]);
  EXPECT_FALSE(back->frames[1].face);
  EXPECT_EQ(back->frames[0].grain, 0.75);
  EXPECT_TRUE(std::isnan(back->frames[1].grain));
  // The encoding must fit the bound the reader uses for a three-frame video.
  EXPECT_LE(bytes.size(), maxEncodedSessionVideoBytes(3));
}

TEST(SessionVideoWire, AnythingButAWellFormedVideoIsRefused) {
  const std::vector<uint8_t> good = encodeSessionVideo(sampleVideo());
  auto changed = [](std::function<void(SessionVideo&)> change) {
    SessionVideo video = sampleVideo();
    change(video);
    return encodeSessionVideo(video);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Cases use a generous frame cap unless they set their own; "more frames than allowed" passes
    // 2 for a three-frame video.
    int64_t maxFrames = 3600;
  };
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a byte too many", [&] { auto b = good; b.push_back(0); return b; }()},
      {"another magic", [&] { auto b = good; b[0] ^= 1; return b; }()},
      {"more frames than allowed", good, 2},
      {"a colour that is not a number",
       changed([](SessionVideo& v) { v.frames[0].front[1] = std::numeric_limits<double>::quiet_NaN(); })},
      {"a colour beyond 255", changed([](SessionVideo& v) { v.frames[2].background[0] = 300; })},
      {"an infinite landmark",
       changed([](SessionVideo& v) { v.frames[0].points[5].y = std::numeric_limits<double>::infinity(); })},
      {"a landmark far outside any picture", changed([](SessionVideo& v) { v.frames[0].points[5].x = 1e9; })},
      {"a thumbnail of another size", changed([](SessionVideo& v) { v.frames[1].thumbnail.resize(100); })},
      {"no picture size", changed([](SessionVideo& v) { v.width = 0; })},
      {"a face flag that is neither", [&] { auto b = good; b[16 + 8] = 2; return b; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must be refused outright; none may decode into a partial video.
    EXPECT_FALSE(decodeSessionVideo(c.bytes.data(), c.bytes.size(), c.maxFrames));
  }
}

TEST(SessionVideoWire, RequestAndMessageHeadersAreBounded) {
  SessionVideoLimits limits;
  limits.maxFrames = 1234;
  const std::vector<uint8_t> header = encodeVideoRequestHeader({limits, 4096});
  // The request header always has the fixed length kVideoRequestHeaderBytes.
  ASSERT_EQ(header.size(), kVideoRequestHeaderBytes);
  std::optional<VideoRequestHeader> back = decodeVideoRequestHeader(header.data(), header.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->limits.maxFrames, 1234);
  EXPECT_EQ(back->movieBytes, 4096u);
  const std::vector<uint8_t> huge = encodeVideoRequestHeader({limits, kMaxWorkerMovieBytes + 1});
  // A movie size one byte over kMaxWorkerMovieBytes is refused at the header, before any movie
  // bytes are read.
  EXPECT_FALSE(decodeVideoRequestHeader(huge.data(), huge.size()));

  const std::vector<uint8_t> log = encodeWorkerMessage(WorkerMessageKind::Log, std::vector<uint8_t>(600, 'x'));
  EXPECT_FALSE(decodeWorkerMessageHeader(log.data(), 10));  // a log line longer than any
  const std::vector<uint8_t> video = encodeWorkerMessage(WorkerMessageKind::Video, encodeSessionVideo(sampleVideo()));
  // The second argument is a frame count that bounds a video message's length: three frames admit
  // the encoded sample, and zero frames do not.
  EXPECT_TRUE(decodeWorkerMessageHeader(video.data(), 3));
  EXPECT_FALSE(decodeWorkerMessageHeader(video.data(), 0));  // longer than a video of no frame
  // The kind byte matches no WorkerMessageKind, so the header is refused whatever its length.
  const uint8_t unknown[kWorkerMessageHeaderBytes] = {'Q', 0, 0, 0, 0};
  EXPECT_FALSE(decodeWorkerMessageHeader(unknown, 10));
}

// ---- The confinement -----------------------------------------------------------------------

// Confines this (forked) process as a worker is, with the test's socket as its channel.
void confineOrExit(int64_t memoryBytes = 256LL << 20) {
  std::string error;
  DecodeConfinementLimits limits;
  limits.cpuSeconds = 1;
  limits.memoryBytes = memoryBytes;
  // The channel is standard input; the test places its socket there with dup2 before confining.
  limits.channel = STDIN_FILENO;
  // Failing to confine exits with 100 instead of carrying on unconfined. A SIGSYS or SIGXCPU
  // expectation then fails, and so does any expected exit code.
  if (!confineForDecoding(limits, error)) _exit(100);
}

TEST(DecodeConfinement, ForbiddenSystemCallsKillTheProcess) {
  // The threadsafe style re-runs the test binary for each death test instead of forking a process
  // that may hold other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> attempt;
  };
  const std::vector<Case> cases = {
      {"opening a file", [] { ::open("/etc/hostname", O_RDONLY); }},
      {"creating a file", [] { ::open("/tmp/kyld-confined", O_WRONLY | O_CREAT, 0600); }},
      {"making a socket", [] { ::socket(AF_INET, SOCK_STREAM, 0); }},
      {"starting a process", [] { ::fork(); }},
      {"running a program", [] { ::execl("/bin/true", "true", nullptr); }},
      {"mapping executable memory",
       [] { ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
      {"making memory executable",
       [] {
         // Mapping a writable page is allowed; making it executable with mprotect is the forbidden
         // step.
         void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         ::mprotect(page, 4096, PROT_READ | PROT_EXEC);
       }},
      {"signalling another process", [] { ::kill(1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The child passes only by dying of SIGSYS. If an attempt returns, the child reaches _exit(0),
    // which fails the expectation.
    EXPECT_EXIT(
        {
          confineOrExit();
          c.attempt();
          _exit(0);
        },
        ::testing::KilledBySignal(SIGSYS), "");
  }
}

TEST(DecodeConfinement, WhatDecodingNeedsStaysAllowedWithinTheLimits) {
  // The first child makes a socket pair and moves one end onto standard input, so the
  // confinement's channel is a socket. It then checks a 64 MiB buffer under the 256 MiB limit, the
  // clock and a write; it exits 2 if setup fails and 1 if any check fails. The atomic counter
  // keeps the spin loop from being optimised away, so CPU time really runs out. The last child,
  // limited to 64 MiB, must see a 256 MiB malloc return null.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Memory, the clock, and writing to the channel. (Standard error is no channel: where it is
  // a file, as here, the file size limit stops a write to it.)
  EXPECT_EXIT(
      {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || ::dup2(ends[0], STDIN_FILENO) < 0) _exit(2);
        confineOrExit();
        std::vector<uint8_t> buffer(64 << 20, 1);
        const auto now = std::chrono::steady_clock::now();
        const bool wrote = ::write(STDIN_FILENO, "ok", 2) == 2;
        _exit(buffer[12345] == 1 && now.time_since_epoch().count() > 0 && wrote ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // CPU time beyond its budget ends the process.
  EXPECT_EXIT(
      {
        confineOrExit();
        std::atomic<uint64_t> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
      },
      ::testing::KilledBySignal(SIGXCPU), "");
#if !defined(__SANITIZE_ADDRESS__)
  // Memory beyond its budget is not given.
  EXPECT_EXIT(
      {
        confineOrExit(64LL << 20);
        void* block = std::malloc(256u << 20);
        _exit(block == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
