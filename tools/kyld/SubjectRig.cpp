/*
 * Builds the virtual subjects of a session from one calibrated portrait. VirtualSubject::rig makes
 * a warp-engine frame source at 20 frames per second, seeds it and a performer, and picks a pose
 * provider and a screen-watching hook for each SubjectKind. Genuine rigs record every pose they
 * show into a Recording that the next Replay rig plays back by time. The other kinds ignore the
 * screen, tremble as a still photo, or set one attack flag on the performer's poses. A name table
 * maps kinds to their command-line names both ways.
 */
#include "SubjectRig.h"

#include <algorithm>
#include <cmath>

#include "KyLivingDetectionViewController.h"
#include "platform/virtualsubject/KySubjectPerformer.h"
#include "platform/virtualsubject/KyVirtualSubjectSource.h"

namespace {

constexpr double kFramesPerSecond = 20;

struct KindName {
  SubjectKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {SubjectKind::Genuine, "genuine"},       {SubjectKind::Ignoring, "ignoring"},
    {SubjectKind::StillPhoto, "still-photo"}, {SubjectKind::FlatPhoto, "flat-photo"},
    {SubjectKind::Replay, "replay"},          {SubjectKind::WholeFrameTint, "whole-frame-tint"},
};

// A hand holding a photo still trembles a little, differently for every seed.
KySubjectPose trembling(int64_t ms, uint64_t seed, double noise) {
  // The phase is the seed modulo 1000, so seeds a multiple of 1000 apart tremble alike; x swings
  // by up to 0.8 and y by up to 0.5, at different rates.
  const double phase = static_cast<double>(seed % 1000);
  KySubjectPose pose;
  pose.jitterX = 0.8 * std::sin(static_cast<double>(ms) / 370.0 + phase);
  pose.jitterY = 0.5 * std::sin(static_cast<double>(ms) / 530.0 + 2 * phase);
  pose.noise = noise;
  return pose;
}

// A performer that watches the screen: its action, prompt and colour. `actions` false: it sees
// the colours but does nothing asked.
std::function<void(KyLivingDetectionViewController&)> watching(std::shared_ptr<KySubjectPerformer> performer,
                                                                bool actions = true) {
  // Captures the performer by shared pointer, so the hook keeps it alive for as long as the rig's
  // watch exists.
  return [performer, actions](KyLivingDetectionViewController& screen) {
    if (actions) {
      performer->setScreen(screen.currentLivingType(), screen.screenColor(), screen.currentPrompt());
    } else {
      // Action 0 and no prompt: the performer sees the colour but is asked for nothing.
      performer->setScreen(0, screen.screenColor());
    }
  };
}

// The performer's poses with one attack flag of the pose set.
KyVirtualSubjectSource::PoseProvider performedWith(std::shared_ptr<KySubjectPerformer> performer,
                                                   bool KySubjectPose::*flag) {
  // Forces the given flag on every pose, as &KySubjectPose::flatPicture does for FlatPhoto.
  return [performer, flag](int64_t ms) {
    KySubjectPose pose = performer->poseAt(ms);
    pose.*flag = true;
    return pose;
  };
}

}  // namespace

// The poses of one session, in the order they were shown.
struct VirtualSubject::Recording {
  std::mutex mutex;
  std::vector<std::pair<int64_t, KySubjectPose>> poses;

  void add(int64_t ms, const KySubjectPose& pose) {
    // The mutex guards poses because the recording is written and read from pose providers that
    // may run on different threads.
    std::lock_guard lock(mutex);
    poses.emplace_back(ms, pose);
  }
  // The pose shown at `ms` (the last one once the recording has run out).
  std::optional<KySubjectPose> at(int64_t ms) {
    std::lock_guard lock(mutex);
    if (poses.empty()) return std::nullopt;
    // Assuming poses were added in rising ms, upper_bound finds the first pose after ms and the
    // one before it is shown; with poses at 0, 50 and 100, ms 70 gives the pose at 50.
    auto after = std::upper_bound(poses.begin(), poses.end(), ms,
                                  [](int64_t t, const auto& entry) { return t < entry.first; });
    // A time before the first pose gives the first pose.
    return after == poses.begin() ? poses.front().second : std::prev(after)->second;
  }
};

const char* subjectKindName(SubjectKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  // Kinds missing from the table give "?".
  return "?";
}

bool isVirtualSource(const std::string& source) {
  return source == "virtual" || source.rfind("virtual:", 0) == 0;
}

std::string portraitOfVirtualSource(const std::string& source) {
  // Drops the 8-char "virtual:" prefix without checking it; "virtual" and "virtual:" both give "".
  return source.size() > 8 ? source.substr(8) : std::string();
}

std::optional<SubjectKind> subjectKindNamed(const std::string& name) {
  for (const KindName& entry : kKindNames) {
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

VirtualSubject::VirtualSubject(KyCalibratedSubject calibrated) : calibrated_(std::move(calibrated)) {}

std::optional<VirtualSubject> VirtualSubject::prepare(const std::string& portraitPath, std::string& error) {
  std::optional<KyCalibratedSubject> calibrated = calibrateVirtualSubject(portraitPath, error);
  if (!calibrated) return std::nullopt;
  return VirtualSubject(std::move(*calibrated));
}

SubjectRig VirtualSubject::rig(SubjectKind kind, uint64_t seed) {
  // Each rig gets its own source and performer; only calibrated_ is shared between rigs.
  auto source = std::make_shared<KyVirtualSubjectSource>(calibrated_.warper, kFramesPerSecond);
  source->setSeed(seed);
  KyPerformance performance = calibrated_.performance;
  performance.seed = seed;
  auto performer = std::make_shared<KySubjectPerformer>(performance);
  const double noise = performance.noise;
  SubjectRig rig;

  switch (kind) {
    case SubjectKind::Genuine: {
      auto recording = std::make_shared<Recording>();
      // Each Genuine rig replaces the recording that a later Replay will use.
      lastGenuine_ = recording;
      source->setPoseProvider([performer, recording](int64_t ms) {
        const KySubjectPose pose = performer->poseAt(ms);
        recording->add(ms, pose);
        return pose;
      });
      rig.watch = watching(performer);
      break;
    }
    case SubjectKind::Ignoring:
      source->setPoseProvider([performer](int64_t ms) { return performer->poseAt(ms); });
      rig.watch = watching(performer, false);
      break;
    case SubjectKind::StillPhoto:
      // StillPhoto sets no watch hook, so it never reacts to the screen.
      source->setPoseProvider([seed, noise](int64_t ms) { return trembling(ms, seed, noise); });
      break;
    case SubjectKind::FlatPhoto:
      source->setPoseProvider(performedWith(performer, &KySubjectPose::flatPicture));
      rig.watch = watching(performer);
      break;
    case SubjectKind::Replay: {
      // The recording is taken at rig time; with none yet, or before its first pose, the photo
      // only trembles.
      std::shared_ptr<Recording> recording = lastGenuine_;
      source->setPoseProvider([recording, seed, noise](int64_t ms) {
        std::optional<KySubjectPose> pose = recording ? recording->at(ms) : std::nullopt;
        return pose.value_or(trembling(ms, seed, noise));
      });
      break;
    }
    case SubjectKind::WholeFrameTint:
      source->setPoseProvider(performedWith(performer, &KySubjectPose::wholeFrameTint));
      rig.watch = watching(performer);
      break;
  }
  rig.device = KyCaptureDevice::scripted(source);
  return rig;
}
