// The cloud's judgement of a session video: one genuine session movie of the virtual subject
// (ten seconds, 480 x 480 H.264, as a device records it) decoded, reduced to landmarks and patch
// colours frame by frame, and judged by the video checks.
//   SessionVideoJudgement  time per video (CPU time of the judging thread; decoding and fitting
//                          run on it alone), counters: frames (face_frames of them with a face),
//                          video_s, realtime_factor (video seconds per judging second);
//                          cpu_ms_per_10s, the judgement's CPU time per ten seconds of video, and
//                          old_cpu_ms_per_10s, cpu_ratio against the same-run baseline: the
//                          recording as it was made before (x264 ultrafast at 3.5 Mbit/s) read the
//                          old way (a full face search every sixth frame, landmarks fitted on every
//                          frame); bytes_per_10s of the movie, old_bytes_per_10s and bytes_ratio
//                          likewise; and the shares of the judgement taken by decoding the same
//                          movie alone (decode_share) and by the checks on the features
//                          (checks_share); the rest, fitting_share, is pixel measures, face search
//                          and landmark fitting.
//   SessionVideoThroughput videos judged a second (videos_per_s, wall clock) by one thread and by
//                          one thread per core, as the cloud's judging gate lets them run.
//   SessionVideoInWorker   the same video judged as the cloud judges it, decoded and fitted in a
//                          confined kyld-cloud worker process, against judging it in this process,
//                          in the same run: in_process_ms and in_worker_ms (wall clock per video),
//                          wall_ratio, and cpu_ratio (CPU time of this thread and of the workers
//                          reaped meanwhile, each worker's fork and confinement included, over the
//                          in-process judgement's; the starter's one model load is not).
//
// The movies are recorded from one rendering of the subject and kept in /tmp for later runs
// (rendering keeps the subject's own 20 frames a second, so the first run takes ten seconds
// more); remove them to render again. The rendered subject holds still and sees no flash; to
// judge a performed session instead, name its movie (a genuine run's, from `kyld demo --attacks
// --video-policy --out DIR`) in KYLD_BENCH_SESSION_MOVIE: its baseline is then the same movie
// read the old way.
#include <benchmark/benchmark.h>
#include <kylivingdetection/KyLandmarkEngine.h>
#include <kylivingdetection/KyVirtualSubject.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "SessionVideoReader.h"
#include "VideoChecks.h"
#include "VideoWorkerPool.h"
#include "platform/camera/KyLibavFrameSource.h"
#include "platform/movie/KyMovieWriter.h"

namespace {

constexpr const char* kOldMoviePath = "/tmp/kyld-bench-session-video-ultrafast-3500k.mov";

// Named for the recorder's settings: a run after they change renders its own movie.
const std::string& moviePath() {
  static const std::string path = [] {
    const KyMovieVideoSettings s = KyMovieVideoSettings::forFrame(480, 480);
    return "/tmp/kyld-bench-session-video-crf" + std::to_string(s.constantRateFactor) + "-" +
           std::to_string(s.maxBitRate / 1000) + "k-" + s.preset + (s.fastDecode ? "-fastdecode" : "") + ".mov";
  }();
  return path;
}
constexpr int kMovieFrames = 200;       // ten seconds at the virtual subject's 20 frames a second
constexpr int64_t kSessionActions = 23;  // blink, then head shake: the parallax check applies

template <typename Work>
double threadSecondsOf(Work work) {
  const auto start = ThreadClock::now();
  work();
  return std::chrono::duration<double>(ThreadClock::now() - start).count();
}

// The recorder's settings before its bit rate was capped: the baseline.
KyMovieVideoSettings oldRecorderSettings(int32_t width, int32_t height) {
  KyMovieVideoSettings settings = KyMovieVideoSettings::forFrame(width, height);
  settings.averageBitRate = 3500000;
  settings.preset = "ultrafast";
  settings.fastDecode = false;
  return settings;
}

// Records the subject's frames as the device's recorder does, and as it did before; false when
// either movie is not whole.
bool recordSubject(KyFrameSource& source, const std::string& path, const std::string& oldPath) {
  KyMovieWriter writer(path), oldWriter(oldPath);
  for (int i = 0; i < kMovieFrames; ++i) {
    KyFrameRead read = source.read();
    if (read.status != KyFrameRead::Status::Frame) return false;
    const int32_t width = read.frame.width, height = read.frame.height;
    if ((!writer.isVideoInputReady() && !writer.setUpVideoInput(KyMovieVideoSettings::forFrame(width, height))) ||
        (!oldWriter.isVideoInputReady() && !oldWriter.setUpVideoInput(oldRecorderSettings(width, height)))) {
      return false;
    }
    if (!writer.appendVideoSampleBuffer(read.frame) || !oldWriter.appendVideoSampleBuffer(read.frame)) return false;
  }
  for (KyMovieWriter* finishing : {&writer, &oldWriter}) {
    std::promise<void> finished;
    finishing->finishWriting([&finished] { finished.set_value(); });
    finished.get_future().wait();
    if (finishing->status() != KyMovieWriter::Status::Completed) return false;
  }
  return true;
}

// A genuine subject's session, rendered into files of their own and then moved into place, so a
// run cut short never leaves half a movie for the next one.
bool renderSessionMovies(std::string& error) {
  std::optional<KyVirtualSubject> subject = KyVirtualSubject::prepare("", error);
  if (!subject) return false;
  const KySubjectRig rig = subject->rig(KySubjectKind::Genuine, 1);
  if (!rig.source->open(error)) return false;
  const std::string suffix = ".part" + std::to_string(getpid());
  const std::string partial = moviePath() + suffix, oldPartial = kOldMoviePath + suffix;
  if (!recordSubject(*rig.source, partial, oldPartial)) {
    std::remove(partial.c_str());
    std::remove(oldPartial.c_str());
    error = "the session movie could not be written";
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(oldPartial, kOldMoviePath, renamed);
  if (!renamed) std::filesystem::rename(partial, moviePath(), renamed);
  if (renamed) error = "the session movie could not be moved into place: " + renamed.message();
  return !renamed;
}

std::vector<uint8_t> fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cached movies' bytes (the recorder's and the baseline's); empty, with error set, when they
// can be neither read nor rendered.
struct SessionMovies {
  std::vector<uint8_t> movie;
  std::vector<uint8_t> old;
};
// The performed session named in the environment, if any.
const char* performedSessionMovie() { return std::getenv("KYLD_BENCH_SESSION_MOVIE"); }

SessionMovies sessionMovies(std::string& error) {
  if (const char* performed = performedSessionMovie()) {
    SessionMovies movies{fileBytes(performed), fileBytes(performed)};
    if (movies.movie.empty()) error = std::string("cannot read ") + performed;
    return movies;
  }
  if ((!std::filesystem::exists(moviePath()) || !std::filesystem::exists(kOldMoviePath)) &&
      !renderSessionMovies(error)) {
    return {};
  }
  SessionMovies movies{fileBytes(moviePath().c_str()), fileBytes(kOldMoviePath)};
  if (movies.movie.empty() || movies.old.empty()) error = "cannot read " + moviePath();
  return movies;
}

// Decodes the movie with the reader's own options and nothing else; the number of frames.
int decodeOnly() {
  KyCaptureOptions options;
  options.width = options.height = 480;
  options.mirrored = false;
  options.paced = false;
  const char* performed = performedSessionMovie();
  auto source = KyLibavFrameSource::videoFile(performed ? performed : moviePath(), options);
  std::string error;
  if (!source->open(error)) return 0;
  int frames = 0;
  while (source->read().status == KyFrameRead::Status::Frame) ++frames;
  return frames;
}

SessionTimeline timelineOf(const SessionVideo& video) {
  SessionTimeline timeline;
  timeline.token = "benchmark";
  timeline.sessionEndMs = video.frames.back().ms;
  return timeline;
}

// The video's length: its last frame's time and one frame period more.
double videoSeconds(const SessionVideo& video) {
  const size_t n = video.frames.size();
  const double lastMs = static_cast<double>(video.frames.back().ms - video.frames.front().ms);
  return n > 1 ? lastMs * static_cast<double>(n) / static_cast<double>(n - 1) / 1000 : 0;
}

// The session movies with the landmark model loaded; empty, the benchmark skipped with the
// reason, when either is missing.
SessionMovies moviesToJudge(benchmark::State& state) {
  std::string error;
  SessionMovies movies = sessionMovies(error);
  if (movies.movie.empty() || !KyLandmarkEngine::preload()) {
    state.SkipWithError(error.empty() ? "the landmark model cannot be loaded" : error.c_str());
    return {};
  }
  return movies;
}

// How the cloud read a session video before: a full face search every sixth frame, landmarks
// fitted on every frame.
SessionVideoLimits oldReading() {
  SessionVideoLimits limits;
  limits.faceSearchEvery = 6;
  limits.fitEvery = 1;
  return limits;
}

// One judgement: reading and checks, in CPU seconds of this thread; the checks' part apart.
struct Judged {
  std::optional<SessionVideo> video;
  double seconds = 0;
  double checksSeconds = 0;
};
Judged judge(const std::vector<uint8_t>& movie, const SessionVideoLimits& limits, std::string& error) {
  Judged judged;
  judged.seconds = threadSecondsOf([&] {
    judged.video = readSessionVideo(movie, limits, error);
    if (!judged.video) return;
    const SessionTimeline timeline = timelineOf(*judged.video);
    judged.checksSeconds = threadSecondsOf([&] {
      benchmark::DoNotOptimize(judgeSessionVideo(*judged.video, timeline, kSessionActions));
    });
  });
  return judged;
}

void SessionVideoJudgement(benchmark::State& state) {
  std::string error;
  const SessionMovies movies = moviesToJudge(state);
  if (movies.movie.empty()) return;
  double judgeSeconds = 0, oldSeconds = 0, decodeSeconds = 0, checksSeconds = 0, seconds = 0, oldVideoSeconds = 0;
  size_t frames = 0, faceFrames = 0;
  for (auto _ : state) {
    decodeSeconds += threadSecondsOf([] { benchmark::DoNotOptimize(decodeOnly()); });
    const Judged judged = judge(movies.movie, {}, error);
    const Judged old = judged.video ? judge(movies.old, oldReading(), error) : Judged{};
    if (!judged.video || !old.video) {
      state.SkipWithError(("the movie cannot be read: " + error).c_str());
      return;
    }
    state.SetIterationTime(judged.seconds);
    judgeSeconds += judged.seconds;
    checksSeconds += judged.checksSeconds;
    oldSeconds += old.seconds;
    frames = judged.video->frames.size();
    faceFrames = static_cast<size_t>(std::count_if(judged.video->frames.begin(), judged.video->frames.end(),
                                                   [](const VideoFrameFeatures& frame) { return frame.face; }));
    seconds = videoSeconds(*judged.video);
    oldVideoSeconds = videoSeconds(*old.video);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["face_frames"] = static_cast<double>(faceFrames);
  state.counters["video_s"] = seconds;
  state.counters["realtime_factor"] = seconds * iterations / judgeSeconds;
  state.counters["cpu_ms_per_10s"] = judgeSeconds / iterations * 1000 * 10 / seconds;
  state.counters["old_cpu_ms_per_10s"] = oldSeconds / iterations * 1000 * 10 / oldVideoSeconds;
  state.counters["cpu_ratio"] = (judgeSeconds / seconds) / (oldSeconds / oldVideoSeconds);
  state.counters["bytes_per_10s"] = static_cast<double>(movies.movie.size()) * 10 / seconds;
  state.counters["old_bytes_per_10s"] = static_cast<double>(movies.old.size()) * 10 / oldVideoSeconds;
  state.counters["bytes_ratio"] = (static_cast<double>(movies.movie.size()) / seconds) /
                                  (static_cast<double>(movies.old.size()) / oldVideoSeconds);
  state.counters["decode_share"] = decodeSeconds / judgeSeconds;
  state.counters["checks_share"] = checksSeconds / judgeSeconds;
  state.counters["fitting_share"] = 1 - (decodeSeconds + checksSeconds) / judgeSeconds;
}
BENCHMARK(SessionVideoJudgement)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cloud judges one video per core at a time (its judging gate): videos judged a second, in
// wall-clock time, by one thread and by as many threads as the machine has cores.
void SessionVideoThroughput(benchmark::State& state) {
  std::string error;
  const SessionMovies movies = moviesToJudge(state);
  if (movies.movie.empty()) return;
  for (auto _ : state) {
    std::optional<SessionVideo> video = readSessionVideo(movies.movie, {}, error);
    if (!video) {
      state.SkipWithError(("the movie cannot be read: " + error).c_str());
      return;
    }
    benchmark::DoNotOptimize(judgeSessionVideo(*video, timelineOf(*video), kSessionActions));
  }
  state.counters["videos_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <typename Work>
double wallSecondsOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cloud's way (features from a worker process) against this process's, alternating in the
// same run so both meet the same load.
void SessionVideoInWorker(benchmark::State& state) {
  const std::vector<uint8_t> movie = moviesToJudge(state).movie;
  if (movie.empty()) return;
  VideoWorkerSettings settings;
  settings.program = KYLD_CLOUD_PROGRAM;
  std::string error;
  VideoWorkerPool pool(settings, [](const std::string&) {});
  if (!pool.read(movie, {}, error)) {  // starts the starter, so no video waits for its model load
    state.SkipWithError(("the worker cannot judge the movie: " + error).c_str());
    return;
  }
  // Wall and CPU seconds of judging the features `read` gives; false when it gives none.
  auto judgeTimed = [&](auto read, double& wall, double& cpu) {
    std::optional<SessionVideo> video;
    wall += wallSecondsOf([&] {
      cpu += threadSecondsOf([&] {
        video = read();
        if (video) benchmark::DoNotOptimize(judgeSessionVideo(*video, timelineOf(*video), kSessionActions));
      });
    });
    return video.has_value();
  };
  double inProcessWall = 0, inWorkerWall = 0, inProcessCpu = 0, inWorkerCpu = 0;
  for (auto _ : state) {
    const bool judgedHere = judgeTimed([&] { return readSessionVideo(movie, {}, error); }, inProcessWall, inProcessCpu);
    const double childrenBefore = childrenCpuSeconds(), workerWallBefore = inWorkerWall;
    const bool judgedThere = judgeTimed([&] { return pool.read(movie, {}, error); }, inWorkerWall, inWorkerCpu);
    inWorkerCpu += childrenCpuSeconds() - childrenBefore;
    if (!judgedHere || !judgedThere) {
      state.SkipWithError(("the movie cannot be judged: " + error).c_str());
      return;
    }
    state.SetIterationTime(inWorkerWall - workerWallBefore);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["in_process_ms"] = inProcessWall * 1000 / iterations;
  state.counters["in_worker_ms"] = inWorkerWall * 1000 / iterations;
  state.counters["wall_ratio"] = inWorkerWall / inProcessWall;
  state.counters["cpu_ratio"] = inWorkerCpu / inProcessCpu;
}
BENCHMARK(SessionVideoInWorker)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(SessionVideoThroughput)
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
