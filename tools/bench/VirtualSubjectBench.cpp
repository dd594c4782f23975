// Virtual subject figures: rendering one 480 x 640 frame of the default portrait, against
// baselines measured in the same run on the same frame, each the best of five batches:
//   render_ms      the render itself
//   x_copy         render over copying the frame's bytes (what a still frame would cost)
//   x_landmarks    render over the landmark predictor on the rendered frame (the per-frame
//                  work the session does anyway)
// Poses: Neutral (the unchanged mesh, lips pressed), Posed (turned, nodding, eyes half shut,
// mouth open, sensor noise), FlatPicture (a turned print), WholeFrameTint.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"
#include "platform/virtualsubject/KyPortraitWarper.h"

namespace {

const KyPortraitWarper* subject() {
  static const KyPortraitWarper* const warper = [] {
    std::string error;
    std::optional<KyPortrait> portrait = KyPortrait::load(KyPortrait::kDefaultPath, 480, 640, error);
    return portrait ? new KyPortraitWarper(std::move(*portrait)) : nullptr;
  }();
  return warper;
}

KySubjectPose poseOf(int64_t kind) {
  switch (kind) {
    case 1: return {.eyesClosed = 0.5, .mouthOpen = 14, .yawDegrees = 20, .pitchDegrees = 10, .noise = 2};
    case 2: return {.yawDegrees = 20, .noise = 2, .flatPicture = true};
    case 3: return {.noise = 2, .tintR = 1, .tintG = 0, .tintB = 0, .tintStrength = 0.08, .wholeFrameTint = true};
    default: return {};
  }
}

void VirtualSubjectRender(benchmark::State& state) {
  const KyPortraitWarper* warper = subject();
  if (!warper) {
    state.SkipWithError("default portrait not found");
    return;
  }
  const KySubjectPose pose = poseOf(state.range(0));
  const KySampleBuffer frame = warper->render(pose);
  std::vector<KyFaceRect> faces = KyHogFaceRectSource(2).faceRects(frame);
  if (faces.empty()) faces.push_back(warper->portrait().face);
  std::vector<uint8_t> copy(frame.pixels->size());
  uint64_t seed = 0;
  double renderSeconds = 0;
  for (auto _ : state) {
    renderSeconds = bestSecondsPerCall(5, [&] { benchmark::DoNotOptimize(warper->render(pose, ++seed)); });
    state.SetIterationTime(renderSeconds);
  }
  const double copySeconds = bestSecondsPerCall(50, [&] {
    std::memcpy(copy.data(), frame.data(), copy.size());
    benchmark::ClobberMemory();
  });
  const double landmarkSeconds = bestSecondsPerCall(5, [&] {
    benchmark::DoNotOptimize(KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, faces));
  });
  state.counters["render_ms"] = 1000 * renderSeconds;
  state.counters["x_copy"] = renderSeconds / copySeconds;
  state.counters["x_landmarks"] = renderSeconds / landmarkSeconds;
}
BENCHMARK(VirtualSubjectRender)
    ->ArgName("pose")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
