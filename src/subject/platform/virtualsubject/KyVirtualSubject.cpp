/*
 * Builds the public virtual subject: prepare calibrates a portrait once, and rig then makes, for
 * each kind, a fresh 20-frames-a-second source and a seeded performer, wiring a pose provider that
 * poses each frame and, for kinds that react, a watch callback that feeds the screen's state to
 * the performer. Each Genuine rig records the poses it shows into a shared Recording kept as
 * lastGenuine; Replay and ScreenReplay rigs play the latest such recording back by timestamp, and
 * fall back to a trembling still pose when there is none. Kind names map both ways through one
 * table.
 */
#include <kylivingdetection/KyVirtualSubject.h>

#include <algorithm>
#include <cmath>

#include <mutex>
#include <vector>

#include "platform/virtualsubject/KySubjectCalibration.h"
#include "platform/virtualsubject/KySubjectPerformer.h"
#include "platform/virtualsubject/KyVirtualSubjectSource.h"

namespace {

constexpr double kFramesPerSecond = 20;

struct KindName {
  KySubjectKind kind;
  const char* name;
};
// Read in both directions: a kind not listed is named "?", and a name not listed gives no kind.
constexpr KindName kKindNames[] = {
    {KySubjectKind::Genuine, "genuine"},       {KySubjectKind::Ignoring, "ignoring"},
    {KySubjectKind::StillPhoto, "still-photo"}, {KySubjectKind::FlatPhoto, "flat-photo"},
    {KySubjectKind::Replay, "replay"},          {KySubjectKind::WholeFrameTint, "whole-frame-tint"},
    {KySubjectKind::PaperMask, "paper-mask"},   {KySubjectKind::BentPrint, "bent-print"},
    {KySubjectKind::ScreenReplay, "screen-replay"}, {KySubjectKind::Rendered, "rendered"},
};

// A hand holding a photo still trembles a little, differently for every seed.
KySubjectPose trembling(int64_t ms, uint64_t seed, double noise) {
  // The seed modulo 1000 serves as a phase in radians, so seeds 1000 apart tremble alike; y takes
  // twice the phase so its sway is offset from x.
  const double phase = static_cast<double>(seed % 1000);
  KySubjectPose pose;
  // About 0.8 and 0.5 pixels, with periods of 2π·370 ≈ 2.3 s and 2π·530 ≈ 3.3 s.
  pose.jitterX = 0.8 * std::sin(static_cast<double>(ms) / 370.0 + phase);
  pose.jitterY = 0.5 * std::sin(static_cast<double>(ms) / 530.0 + 2 * phase);
  pose.noise = noise;
  return pose;
}

// A performer that watches the screen: its action, prompt and colour. `actions` false: it sees
// the colours but does nothing asked.
std::function<void(const KyLivingSessionState&)> watching(std::shared_ptr<KySubjectPerformer> performer,
                                                          bool actions = true) {
  return [performer, actions](const KyLivingSessionState& screen) {
    if (actions) {
      performer->setScreen(screen.livingType, screen.screenColor, screen.prompt);
    } else {
      // Action 0 and no prompt: the face still takes on the screen's colour, but nothing asked is
      // performed.
      performer->setScreen(0, screen.screenColor);
    }
  };
}

// The performer's poses with one attack flag of the pose set.
KyVirtualSubjectSource::PoseProvider performedWith(std::shared_ptr<KySubjectPerformer> performer,
                                                   bool KySubjectPose::*flag) {
  // The member pointer picks which attack flag is set; every other field is the performer's.
  return [performer, flag](int64_t ms) {
    KySubjectPose pose = performer->poseAt(ms);
    pose.*flag = true;
    return pose;
  };
}

// A print of the neutral portrait: the performer's head movements, none of its expressions.
KyVirtualSubjectSource::PoseProvider bentPrintOf(std::shared_ptr<KySubjectPerformer> performer) {
  return [performer](int64_t ms) {
    KySubjectPose pose = performer->poseAt(ms);
    // Expressions are dropped; turn, nod, scale, jitter and tint stay.
    pose.eyesClosed = 0;
    pose.mouthOpen = 0;
    // The lips as the performer holds them at rest: printed from a photograph with them together.
    pose.bentPrint = true;
    return pose;
  };
}

// The poses of one session, in the order they were shown.
struct Recording {
  // Written by the Genuine rig's provider and read by later Replay rigs, so add and at both lock.
  std::mutex mutex;
  std::vector<std::pair<int64_t, KySubjectPose>> poses;

  void add(int64_t ms, const KySubjectPose& pose) {
    std::lock_guard lock(mutex);
    poses.emplace_back(ms, pose);
  }
  // The pose shown at `ms` (the last one once the recording has run out).
  std::optional<KySubjectPose> at(int64_t ms) {
    std::lock_guard lock(mutex);
    if (poses.empty()) return std::nullopt;
    // Assumes entries were added with rising times; with poses at 0, 50 and 100, ms 70 gives the
    // pose at 50 and ms -10 the first one.
    auto after = std::upper_bound(poses.begin(), poses.end(), ms,
                                  [](int64_t t, const auto& entry) { return t < entry.first; });
    return after == poses.begin() ? poses.front().second : std::prev(after)->second;
  }
};

}  // namespace

struct KyVirtualSubject::Impl {
  KyCalibratedSubject calibrated;
  // Replaced by each new Genuine rig; Impl is held by shared_ptr, so copies of a KyVirtualSubject
  // see the same recording.
  std::shared_ptr<Recording> lastGenuine;
};

const char* kySubjectKindName(KySubjectKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "?";
}

std::optional<KySubjectKind> kySubjectKindNamed(const std::string& name) {
  for (const KindName& entry : kKindNames) {
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

KyVirtualSubject::KyVirtualSubject(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::optional<KyVirtualSubject> KyVirtualSubject::prepare(const std::string& portraitPath, std::string& error) {
  std::optional<KyCalibratedSubject> calibrated = calibrateVirtualSubject(portraitPath, error);
  // calibrateVirtualSubject has already written the reason into error.
  if (!calibrated) return std::nullopt;
  auto impl = std::make_shared<Impl>();
  impl->calibrated = std::move(*calibrated);
  return KyVirtualSubject(std::move(impl));
}

const std::string& KyVirtualSubject::calibrationReport() const { return impl_->calibrated.report; }

KySubjectRig KyVirtualSubject::rig(KySubjectKind kind, uint64_t seed) {
  // Each rig gets its own source and performer; only the calibration and lastGenuine are shared
  // between rigs.
  auto source = std::make_shared<KyVirtualSubjectSource>(impl_->calibrated.warper, kFramesPerSecond);
  source->setSeed(seed);
  KyPerformance performance = impl_->calibrated.performance;
  // Passing the seed on varies the reaction time and jitter phase; seed 0 performs exactly as
  // calibrated.
  performance.seed = seed;
  auto performer = std::make_shared<KySubjectPerformer>(performance);
  const double noise = performance.noise;
  KySubjectRig rig;

  switch (kind) {
    case KySubjectKind::Genuine: {
      auto recording = std::make_shared<Recording>();
      impl_->lastGenuine = recording;
      source->setPoseProvider([performer, recording](int64_t ms) {
        const KySubjectPose pose = performer->poseAt(ms);
        // Recorded exactly as shown, so a replay reproduces this session frame by frame.
        recording->add(ms, pose);
        return pose;
      });
      rig.watch = watching(performer);
      break;
    }
    case KySubjectKind::Ignoring:
      source->setPoseProvider([performer](int64_t ms) { return performer->poseAt(ms); });
      rig.watch = watching(performer, false);
      break;
    case KySubjectKind::StillPhoto:
      // No watch callback: the photo ignores the screen's actions and colour alike.
      source->setPoseProvider([seed, noise](int64_t ms) { return trembling(ms, seed, noise); });
      break;
    case KySubjectKind::FlatPhoto:
      source->setPoseProvider(performedWith(performer, &KySubjectPose::flatPicture));
      rig.watch = watching(performer);
      break;
    case KySubjectKind::Replay: {
      // Taken when the rig is made, so a later Genuine rig does not change what this one replays.
      std::shared_ptr<Recording> recording = impl_->lastGenuine;
      source->setPoseProvider([recording, seed, noise](int64_t ms) {
        std::optional<KySubjectPose> pose = recording ? recording->at(ms) : std::nullopt;
        // Without a Genuine rig, or before its first frame, this plays a trembling still picture.
        return pose.value_or(trembling(ms, seed, noise));
      });
      break;
    }
    case KySubjectKind::WholeFrameTint:
      source->setPoseProvider(performedWith(performer, &KySubjectPose::wholeFrameTint));
      rig.watch = watching(performer);
      break;
    case KySubjectKind::PaperMask:
      source->setPoseProvider(performedWith(performer, &KySubjectPose::paperMask));
      rig.watch = watching(performer);
      break;
    case KySubjectKind::BentPrint:
      source->setPoseProvider(bentPrintOf(performer));
      rig.watch = watching(performer);
      break;
    case KySubjectKind::ScreenReplay: {
      // The performer only follows this screen's colour, which the glass reflects evenly.
      std::shared_ptr<Recording> recording = impl_->lastGenuine;
      source->setPoseProvider([recording, performer, seed, noise](int64_t ms) {
        // This performer watches without acting, so only its tint is used, moved into the glare
        // fields as a veil over the replayed frame.
        const KySubjectPose light = performer->poseAt(ms);
        std::optional<KySubjectPose> shown = recording ? recording->at(ms) : std::nullopt;
        KySubjectPose pose = shown.value_or(trembling(ms, seed, noise));
        pose.glareR = light.tintR;
        pose.glareG = light.tintG;
        pose.glareB = light.tintB;
        pose.glareStrength = light.tintStrength;
        return pose;
      });
      rig.watch = watching(performer, false);
      break;
    }
    case KySubjectKind::Rendered:
      source->setPoseProvider([performer](int64_t ms) {
        KySubjectPose pose = performer->poseAt(ms);
        // Noise removed: a clean render with no sensor grain.
        pose.noise = 0;
        return pose;
      });
      rig.watch = watching(performer);
      break;
  }
  rig.source = source;
  return rig;
}
