// Landmark engine figures, each a ratio against a baseline measured in the same run:
//   ModelLoad        loading the embedded model into the flat predictor vs dlib's deserialisation
//                    of the original .dat (and the same with a second decoding thread, and the
//                    bit-serial reference decode); the loaded predictor's bytes
//   FrameLandmarks   the per-frame call (480 x 640 BGRA copy + predictor) vs the predictor
//                    alone, and the flat predictor vs dlib's holding the same values
//   FaceRectSource   HOG on a half-size grey copy of a 480 x 640 frame vs HOG at full size
#include <benchmark/benchmark.h>
#include <dlib/image_io.h>
#include <dlib/image_transforms/interpolation.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <chrono>

#include "LandmarkModelPaths.h"
#include "dlibwrapper/DlibImageConversion.h"
#include "dlibwrapper/EmbeddedModel.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the work once and answers its wall time in seconds on the steady clock, so every figure
// below adds up these per-call timings itself.
template <typename Work>
double secondsOf(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 480 x 640 BGRA frame of the test portrait, enlarged three times and cropped around the
// face, and that face's rectangle in the frame.
struct PortraitFrame {
  KySampleBuffer frame;
  KyFaceRect face;
};

const PortraitFrame& portraitFrame() {
  // Built by the lambda on the first call only; every benchmark after that reuses the same frame
  // and face rectangle.
  static const PortraitFrame* const portrait = [] {
    dlib::array2d<dlib::rgb_pixel> small;
    dlib::load_image(small, KYLD_TEST_PORTRAIT_PATH);
    dlib::array2d<dlib::rgb_pixel> large(small.nr() * 3, small.nc() * 3);
    dlib::resize_image(small, large);
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    // The face is searched for in the unenlarged image. Its centre is scaled by three to land in
    // the enlarged one, and the image centre is used when no face is found.
    const std::vector<dlib::rectangle> faces = detector(small);
    const dlib::point centre = faces.empty() ? dlib::point(small.nc() / 2, small.nr() / 2) : dlib::center(faces[0]);
    // Centres a 480-wide window on the face and clamps it inside the enlarged image: a centre at x
    // 200 gives 600 - 240 = 360, and a centre near the left edge gives 0.
    const long left = std::clamp(centre.x() * 3 - 240, 0L, large.nc() - 480);
    const long top = std::clamp(centre.y() * 3 - 320, 0L, large.nr() - 640);
    std::vector<uint8_t> bgra;
    for (long y = 0; y < 640; ++y) {
      for (long x = 0; x < 480; ++x) {
        const dlib::rgb_pixel& p = large[top + y][left + x];
        // Pixels are appended row by row in blue, green, red, alpha order with opaque alpha,
        // giving 640 rows of 480 four-byte pixels.
        bgra.insert(bgra.end(), {p.blue, p.green, p.red, 255});
      }
    }
    auto* made = new PortraitFrame{KySampleBuffer::copyOf(bgra.data(), 480, 640), {}};
    // A full-size HOG source, the same setting FaceRectSource uses as its baseline. If it finds no
    // face, the rectangle stays default-constructed.
    KyHogFaceRectSource source(1);
    const std::vector<KyFaceRect> found = source.faceRects(made->frame);
    if (!found.empty()) made->face = found[0];
    return made;
  }();
  return *portrait;
}

void ModelLoad(benchmark::State& state) {
  using kyvorinfo::morlin::LeafDecoding;
  double dlibSeconds = 0, tableSeconds = 0, twoThreadSeconds = 0, serialSeconds = 0;
  size_t predictorBytes = 0;
  for (auto _ : state) {
    dlib::shape_predictor original;
    dlibSeconds += secondsOf([&] { dlib::deserialize(KYLD_DLIB_MODEL_PATH) >> original; });
    std::string error;
    size_t position = 0;
    // The cursor reads through `position`, so setting `position` back to 0 rewinds it to the start
    // of the embedded bytes.
    kyvorinfo::morlin::ModelCursor in{kyvorinfo::morlin::embeddedModelBytes(), position};
    // Each load into a fresh predictor, as the process's one load is.
    const auto load = [&](LeafDecoding decoding) {
      kyvorinfo::morlin::CompactShapePredictor predictor;
      // Without this rewind, the second and third loads would start where the previous load
      // stopped.
      position = 0;
      const double seconds = secondsOf([&] { kyvorinfo::morlin::load_shape_predictor_model(predictor, in, error, decoding); });
      // Overwritten by each load, so the reported size is that of the last (bit-serial) load.
      predictorBytes = predictor.memoryBytes();
      return seconds;
    };
    const double seconds = load(LeafDecoding::Table);
    tableSeconds += seconds;
    twoThreadSeconds += load(LeafDecoding::TableTwoThreads);
    serialSeconds += load(LeafDecoding::BitSerial);
    // Only the table decode counts as the iteration time; the other timings go into counters.
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["dlib_ms"] = 1000 * dlibSeconds / iterations;
  state.counters["ours_ms"] = 1000 * tableSeconds / iterations;
  state.counters["two_threads_ms"] = 1000 * twoThreadSeconds / iterations;
  state.counters["bitserial_ms"] = 1000 * serialSeconds / iterations;
  // Ratios are taken over the summed seconds of all iterations: 900 ms for dlib against 300 ms for
  // ours gives 3.
  state.counters["dlib_over_ours"] = dlibSeconds / tableSeconds;
  state.counters["two_threads_over_ours"] = twoThreadSeconds / tableSeconds;
  state.counters["bitserial_over_ours"] = serialSeconds / tableSeconds;
  state.counters["predictor_MB"] = static_cast<double>(predictorBytes) / 1e6;
}
// Fixed at three iterations because each iteration loads the model four times.
BENCHMARK(ModelLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void FrameLandmarks(benchmark::State& state) {
  const PortraitFrame& portrait = portraitFrame();
  const KyDlibWrapper& wrapper = KyDlibWrapper::shareInstance();
  dlib::shape_predictor predictor;
  size_t position = 0;
  kyvorinfo::morlin::ModelCursor in{kyvorinfo::morlin::embeddedModelBytes(), position};
  std::string error;
  // A dlib predictor filled by the same loader from the embedded bytes, so dlib and the flat
  // predictor hold the same values.
  kyvorinfo::morlin::load_shape_predictor_model(predictor, in, error);
  dlib::array2d<dlib::bgr_pixel> image;
  // Converted once, outside the loop, so the two predictor timings exclude the copy that the
  // wrapper call makes on every frame.
  copyFrameToDlibImage(portrait.frame, image);
  const dlib::rectangle box = KyDlibWrapper::convertCGRectValueArray({portrait.face}).front();

  kyvorinfo::morlin::CompactShapePredictor flat;
  position = 0;
  // Loads again after the rewind on the line above, so the flat predictor reads the same bytes
  // from the start.
  kyvorinfo::morlin::load_shape_predictor_model(flat, in, error);

  double callSeconds = 0, predictorSeconds = 0, flatSeconds = 0;
  for (auto _ : state) {
    predictorSeconds += secondsOf([&] { benchmark::DoNotOptimize(predictor(image, box)); });
    flatSeconds += secondsOf([&] { benchmark::DoNotOptimize(flat(image, box)); });
    const double seconds =
        secondsOf([&] { benchmark::DoNotOptimize(wrapper.detecitonOnSampleBuffer(portrait.frame, {portrait.face})); });
    callSeconds += seconds;
    // The whole per-frame call is the reported time, and it is divided by the flat predictor's
    // time below.
    state.SetIterationTime(seconds);
  }
  state.counters["predictor_ms"] = 1000 * flatSeconds / static_cast<double>(state.iterations());
  state.counters["dlib_predictor_ms"] = 1000 * predictorSeconds / static_cast<double>(state.iterations());
  state.counters["call_over_predictor"] = callSeconds / flatSeconds;
  state.counters["flat_over_dlib"] = flatSeconds / predictorSeconds;
}
BENCHMARK(FrameLandmarks)->UseManualTime()->Unit(benchmark::kMillisecond);

void FaceRectSource(benchmark::State& state) {
  const PortraitFrame& portrait = portraitFrame();
  KyHogFaceRectSource halfSize(2), fullSize(1);
  double halfSeconds = 0, fullSeconds = 0;
  for (auto _ : state) {
    // Only the half-size detection is the iteration time; the full-size run is kept for the ratio.
    const double seconds = secondsOf([&] { benchmark::DoNotOptimize(halfSize.faceRects(portrait.frame)); });
    halfSeconds += seconds;
    fullSeconds += secondsOf([&] { benchmark::DoNotOptimize(fullSize.faceRects(portrait.frame)); });
    state.SetIterationTime(seconds);
  }
  // Iterations over the summed half-size seconds: 100 calls taking 2 s in total gives 50.
  state.counters["frames_per_second"] = static_cast<double>(state.iterations()) / halfSeconds;
  state.counters["full_over_half"] = fullSeconds / halfSeconds;
  // One more untimed call, made after the loop, to count the faces the half-size source finds.
  state.counters["faces"] = static_cast<double>(halfSize.faceRects(portrait.frame).size());
}
BENCHMARK(FaceRectSource)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
