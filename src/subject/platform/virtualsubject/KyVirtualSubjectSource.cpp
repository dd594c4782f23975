/*
 * Produces frames of a virtual subject by warping a portrait into a pose, paced to a clamped frame
 * rate. The path constructor leaves the warper empty until open() loads the portrait at the
 * capture size, and the other constructor is handed a warper. Each read() takes the provider,
 * pose, seed and warper under mutex_, waits for the next due time unless pacing is off, then
 * renders outside the lock. After interrupt(), a waiting read wakes, and each later read on an
 * opened source reports Stopped.
 */
#include "platform/virtualsubject/KyVirtualSubjectSource.h"

#include <algorithm>

namespace {

// Clamps the rate to 1..120 frames a second before inverting it. For example, 20 fps gives 50000
// µs, 0 or a negative rate gives 1 s, and 500 gives 8333 µs.
std::chrono::microseconds periodOf(double fps) {
  return std::chrono::microseconds(static_cast<int64_t>(1e6 / std::clamp(fps, 1.0, 120.0)));
}

// Wall-clock milliseconds, handed to render; pacing and elapsedMs use the steady clock instead.
int64_t epochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// An empty path becomes KyPortrait::kDefaultPath here, so describe() names the default portrait
// rather than none.
KyVirtualSubjectSource::KyVirtualSubjectSource(std::string portraitPath, KyCaptureOptions options, double fps)
    : portraitPath_(portraitPath.empty() ? KyPortrait::kDefaultPath : std::move(portraitPath)),
      options_(options),
      framePeriod_(periodOf(fps)) {}

// portraitPath_ stays empty, which makes describe() say only "virtual subject", and open() returns
// true without loading.
KyVirtualSubjectSource::KyVirtualSubjectSource(std::shared_ptr<const KyPortraitWarper> warper, double fps)
    : framePeriod_(periodOf(fps)), warper_(std::move(warper)) {}

void KyVirtualSubjectSource::setPoseProvider(PoseProvider provider) {
  std::lock_guard lock(mutex_);
  provider_ = std::move(provider);
}

void KyVirtualSubjectSource::setPose(const KySubjectPose& pose) {
  std::lock_guard lock(mutex_);
  pose_ = pose;
}

KySubjectPose KyVirtualSubjectSource::pose() const {
  std::lock_guard lock(mutex_);
  return pose_;
}

void KyVirtualSubjectSource::setPaced(bool paced) {
  std::lock_guard lock(mutex_);
  paced_ = paced;
}

void KyVirtualSubjectSource::setSeed(uint64_t seed) {
  std::lock_guard lock(mutex_);
  noiseSeed_ = seed;
}

bool KyVirtualSubjectSource::open(std::string& error) {
  // A warper from the second constructor or an earlier open() is kept, so the portrait is loaded
  // at most once.
  if (warper_) return true;
  std::optional<KyPortrait> portrait = KyPortrait::load(portraitPath_, options_.width, options_.height, error);
  if (!portrait) return false;
  warper_ = std::make_shared<const KyPortraitWarper>(std::move(*portrait));
  return true;
}

KyFrameRead KyVirtualSubjectSource::read() {
  std::unique_lock lock(mutex_);
  if (!warper_) return KyFrameRead::ofStatus(KyFrameRead::Status::Failed, "virtual subject not opened");
  const Clock::time_point now = Clock::now();
  // The first read fixes the zero of elapsedMs and makes its own frame due at once.
  if (!start_) {
    start_ = now;
    nextDue_ = now;
  }
  // The predicate ends the wait at once if interrupt() has already run, and ends it early if
  // interrupt() comes during the wait.
  if (paced_) wake_.wait_until(lock, nextDue_, [this] { return interrupted_; });
  if (interrupted_) return KyFrameRead::ofStatus(KyFrameRead::Status::Stopped);
  // A late reader does not get a burst of frames to catch up.
  nextDue_ = std::max(nextDue_ + framePeriod_, Clock::now());
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start_).count();
  // Copies taken under the lock, so a concurrent setPoseProvider or setPose cannot change them
  // while this frame renders.
  const PoseProvider provider = provider_;
  // Seed 0 keeps the frame index itself; others move every frame's noise elsewhere.
  const uint64_t seed = frameIndex_++ + noiseSeed_ * 0x9E3779B97F4A7C15ull;
  std::shared_ptr<const KyPortraitWarper> warper = warper_;
  KySubjectPose pose = pose_;
  lock.unlock();
  // The provider runs unlocked: it may well call setPose or pose().
  if (provider) {
    pose = provider(elapsedMs);
    // Storing the provider's pose makes pose() report it, and it is the pose held if the provider
    // is later removed.
    setPose(pose);
  }
  return KyFrameRead::ofFrame(warper->render(pose, seed, epochMs()));
}

void KyVirtualSubjectSource::interrupt() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a read between its predicate check and its wait cannot miss the
    // wake-up.
    interrupted_ = true;
  }
  wake_.notify_all();
}

std::string KyVirtualSubjectSource::describe() const {
  return portraitPath_.empty() ? "virtual subject" : "virtual subject " + portraitPath_;
}
