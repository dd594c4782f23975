// Whole sessions end to end: the virtual subject before the camera, the detection screen
// headless, the verification message uploaded to a reference cloud on loopback and judged there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Efficacy.h"
#include <kylivingdetection/KyLivingSession.h>
#include "SessionRunner.h"
#include <kylivingdetection/KyVirtualSubject.h>

#include "VirtualSource.h"

namespace {

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    subject_ = new std::optional<KyVirtualSubject>(KyVirtualSubject::prepare("", error));
    ASSERT_TRUE(subject_->has_value()) << error;
  }
  static void TearDownTestSuite() {
    delete subject_;
    subject_ = nullptr;
  }

  SessionRunOutcome run(int32_t livingType, KySubjectKind kind,
                        std::function<void(const KyLivingSessionState&)> alsoOnTick = {}) {
    KySubjectRig rig = (*subject_)->rig(kind, 7);
    SessionRunOptions options;
    options.livingType = livingType;
    options.frameSource = rig.source;
    options.watch = rig.watch;
    options.onTick = std::move(alsoOnTick);
    options.outDir = (std::filesystem::temp_directory_path() / "kyld-endtoend" / std::to_string(livingType)).string();
    options.progress = false;
    options.maxScreenshots = 0;
    return runSession(options);
  }

  static std::optional<KyVirtualSubject>* subject_;
};

std::optional<KyVirtualSubject>* EndToEnd::subject_ = nullptr;

TEST_F(EndToEnd, LiveSubjectPassesEveryActionAndTheCloudAgrees) {
  for (int32_t livingType : {1, 2, 3, 4, 5, 6, 6235}) {
    SCOPED_TRACE("living type " + std::to_string(livingType));
    const SessionRunOutcome outcome = run(livingType, KySubjectKind::Genuine);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.error;
    EXPECT_EQ(outcome.result->code(), KLD_SUCCESS) << outcome.result->msg();
    const EfficacyRun judged = judgeRun(outcome, 7);
    EXPECT_TRUE(judged.accepted) << judged.detail << " " << outcome.verdict;
  }
}

TEST_F(EndToEnd, SubjectIgnoringTheScreenTimesOut) {
  const SessionRunOutcome outcome = run(2, KySubjectKind::Ignoring);
  ASSERT_TRUE(outcome.result.has_value()) << outcome.error;
  EXPECT_EQ(outcome.result->code(), KLD_TIMEOUT);
  EXPECT_EQ(outcome.result->msg(), "执行超时:30 s");
}

TEST_F(EndToEnd, ExitButtonEndsTheSessionWithCancel) {
  auto ticks = std::make_shared<int>(0);
  const SessionRunOutcome outcome = run(6235, KySubjectKind::Genuine, [ticks](const KyLivingSessionState&) {
    if (++*ticks == 10) KyLivingSession::exit();
  });
  ASSERT_TRUE(outcome.result.has_value()) << outcome.error;
  EXPECT_EQ(outcome.result->code(), KLD_CANCEL);
  EXPECT_EQ(outcome.result->msg(), "用户主动退出");
  EXPECT_TRUE(outcome.verdict.empty());
}

TEST_F(EndToEnd, NoAttackIsAccepted) {
  EfficacyOptions options;
  options.runsPerKind = 1;
  options.stallLimitMs = 12000;
  options.outDir = (std::filesystem::temp_directory_path() / "kyld-endtoend" / "attacks").string();
  // The attacks the library and the cloud refuse on the device's evidence alone, with a margin.
  // The paper mask and the forged message need the session video, and so does the screen replay:
  // the glare on the glass makes two or three of five colours "follow" in the reported history,
  // one short of a pass, so a slow run can tip it (all three are in kyld demo --attacks).
  options.kinds = {KySubjectKind::Genuine, KySubjectKind::StillPhoto,     KySubjectKind::FlatPhoto,
                   KySubjectKind::Replay,  KySubjectKind::WholeFrameTint, KySubjectKind::BentPrint};
  options.forgedMessage = false;
  options.virtualCamera = false;  // refused only by a cloud that requires a physical camera (below)
  options.progress = false;  // the outcomes below are what a failure needs to show
  for (const EfficacyRow& row : runEfficacy(**subject_, options)) {
    SCOPED_TRACE(row.subject);
    ASSERT_EQ(row.runs.size(), 1u);
    EXPECT_EQ(row.runs[0].accepted, row.genuine) << row.runs[0].detail;
  }
}

// With the session video required, what the device reports is no longer all the cloud sees: the
// live subject still passes, and the attacks only the video gives away are refused by the
// check made for them (the paper mask's printed chin and its evenly lit print, a replay of
// another session under this session's flash, a message with no video at all, and a genuine
// recording sent again under new sessions with a flash timeline the sender laid over it).
TEST_F(EndToEnd, TheVideoPolicyAcceptsTheLiveSubjectAndRefusesWhatOnlyTheVideoShows) {
  struct Case {
    int32_t livingType;
    std::vector<KySubjectKind> kinds;
  };
  const std::vector<Case> cases = {
      {25, {KySubjectKind::Genuine, KySubjectKind::Replay, KySubjectKind::PaperMask}},
      {62, {KySubjectKind::Genuine, KySubjectKind::PaperMask}},
  };
  for (const Case& c : cases) {
    EfficacyOptions options;
    options.livingTypes = {c.livingType};
    options.kinds = c.kinds;
    options.runsPerKind = 1;
    options.stallLimitMs = 12000;
    options.videoPolicy = true;
    options.forgedMessage = c.livingType == 25;
    options.virtualCamera = false;
    options.recordedAsCamera = false;
    options.progress = false;
    options.outDir = (std::filesystem::temp_directory_path() / "kyld-endtoend" / "video-policy").string();
    for (const EfficacyRow& row : runEfficacy(**subject_, options)) {
      SCOPED_TRACE(std::to_string(c.livingType) + " " + row.subject);
      ASSERT_EQ(row.runs.size(), 1u);
      const EfficacyRun& run = row.runs[0];
      EXPECT_EQ(run.accepted, row.genuine) << run.detail;
      if (row.genuine || run.refusedByLibrary) continue;
      // Refused by the cloud: by the video, as the message alone could not. The replayed video
      // (the genuine run's recording under a new session with a timeline of the forger's) is
      // among them.
      const bool byVideo = run.detail.find("actions:") != std::string::npos ||
                           run.detail.find("flash:") != std::string::npos ||
                           run.detail.find("colour:") != std::string::npos ||
                           run.detail.find("relief:") != std::string::npos ||
                           run.detail.find("video:") != std::string::npos;
      EXPECT_TRUE(byVideo) << run.detail;
    }
  }
}

// With a physical camera required, the live subject before a (simulated) USB webcam still
// passes, and the same subject fed through a loopback device, which the unmodified library
// reports as it is, is refused by the cloud for its source alone.
TEST_F(EndToEnd, TheCameraPolicyAcceptsAPhysicalCameraAndRefusesAVirtualOne) {
  EfficacyOptions options;
  options.livingTypes = {25};
  options.kinds = {KySubjectKind::Genuine};
  options.runsPerKind = 1;
  options.stallLimitMs = 12000;
  options.videoPolicy = true;
  options.requireCamera = true;
  options.forgedMessage = false;
  options.replayedVideo = false;
  options.recordedAsCamera = false;
  options.progress = false;
  options.outDir = (std::filesystem::temp_directory_path() / "kyld-endtoend" / "camera-policy").string();
  const std::vector<EfficacyRow> rows = runEfficacy(**subject_, options);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].subject, "genuine");
  EXPECT_TRUE(rows[0].runs.at(0).accepted) << rows[0].runs[0].detail;
  EXPECT_EQ(rows[1].subject, "virtual-camera");
  EXPECT_FALSE(rows[1].genuine) << "an injected stream is an attack, whoever it shows";
  const EfficacyRun& injected = rows[1].runs.at(0);
  EXPECT_FALSE(injected.accepted);
  EXPECT_FALSE(injected.refusedByLibrary) << injected.detail;
  EXPECT_NE(injected.detail.find("source: the camera is a virtual one"), std::string::npos) << injected.detail;
}

}  // namespace
