// The public host API as a host uses it: the library's own UI thread, a headless host screen,
// a frame source of the host's, one session at a time, the running session's state and exit.
#include <gtest/gtest.h>
#include <kylivingdetection/KyHostScreen.h>
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingSession.h>
#include <kylivingdetection/KyLivingUIThread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/KyScriptedFrameSource.h"
#include "testsupport/CameraDriverAnswers.h"
#include "testsupport/TestToken.h"

namespace {

using namespace std::chrono_literals;

// Results as they reach a callback, on whichever thread.
class Answers {
 public:
  KyLivingDetectCallback callback() {
    return [this](const KyLivingDetectResult& result) {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.push_back(result);
      onUIThread_.push_back(KyLivingUIThread::isUIThread());
      changed_.notify_all();
    };
  }
  bool waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return results_.size() >= count; });
  }
  std::vector<KyLivingDetectResult> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::vector<bool> onUIThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return onUIThread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KyLivingDetectResult> results_;
  std::vector<bool> onUIThread_;
};

// Polls on the test's thread until `done` holds on the UI thread.
bool eventuallyOnUIThread(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    bool holds = false;
    KyLivingUIThread::postAndWait([&] { holds = done(); });
    if (holds) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A camera that never delivers, whose frames would come from the device the kernel describes so.
class SilentCamera : public KyScriptedFrameSource {
 public:
  explicit SilentCamera(KyCameraKernelFacts facts) : facts_(std::move(facts)) {}
  KyFrameOrigin origin() const override { return KyFrameOrigin::ofCamera(facts_); }

 private:
  KyCameraKernelFacts facts_;
};

// A host with the library's UI thread, a headless screen and a camera that never delivers.
class HostApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyLivingUIThread::startOwnThread());
    KyLivingCapture::useFrameSource(std::make_shared<KyScriptedFrameSource>());
    KyLivingDetectionManager::SetLdtVideoRootDirectory(std::filesystem::temp_directory_path().string());
    std::string error;
    KyLivingUIThread::postAndWait([&] { screen = KyHostScreen::create(KyHostScreen::Kind::Headless, error); });
    ASSERT_TRUE(screen) << error;
  }
  void TearDown() override {
    KyLivingUIThread::postAndWait([this] {
      KyLivingSession::exit();
      screen.reset();
    });
    KyLivingUIThread::stopOwnThread();
    KyLivingCapture::useSystemCameras();
    KyLivingDetectionManager::LivingConfigInstance()->SetIsAllowVirtualCamera(0);
  }

  // A token for the action list, from a fresh initialisation.
  static std::string token(int32_t livingType) {
    EXPECT_EQ(KyLivingDetectionManager::verifyInit(livingType).code(), KLD_SUCCESS);
    return sealTestToken(livingType);
  }
  bool screenShown() {
    return eventuallyOnUIThread([] { return KyLivingSession::current().has_value(); });
  }

  std::shared_ptr<KyHostScreen> screen;
};

TEST_F(HostApi, SecondSessionIsRefusedUntilTheFirstHasAnswered) {
  Answers first, second, third;
  const std::string mouth = token(5);
  KyLivingDetectionManager::startDetect2(mouth, screen->viewController(), first.callback(), 2);
  ASSERT_TRUE(screenShown());
  EXPECT_TRUE(KyLivingSession::isRunning());

  // Refused at once, on the caller's thread, and the first session goes on.
  KyLivingDetectionManager::startDetect2(mouth, screen->viewController(), second.callback(), 2);
  ASSERT_TRUE(second.waitFor(1, 0ms));
  EXPECT_EQ(second.results()[0].code(), KLD_EXCEPTION);
  EXPECT_EQ(second.results()[0].msg(), "已有检测正在进行");
  EXPECT_FALSE(second.onUIThread()[0]);
  EXPECT_TRUE(first.results().empty());

  bool left = false;
  KyLivingUIThread::postAndWait([&] { left = KyLivingSession::exit(); });
  EXPECT_TRUE(left);
  ASSERT_TRUE(first.waitFor(1));
  EXPECT_EQ(first.results()[0].code(), KLD_CANCEL);
  EXPECT_TRUE(first.onUIThread()[0]);
  EXPECT_FALSE(KyLivingSession::isRunning());

  // Once answered, the next session is accepted.
  KyLivingDetectionManager::startDetect2(token(2), screen->viewController(), third.callback(), 2);
  EXPECT_TRUE(screenShown());
  EXPECT_TRUE(third.results().empty());
}

TEST_F(HostApi, RefusedTokenFreesTheSlotAtOnce) {
  Answers refused, accepted;
  token(5);
  KyLivingDetectionManager::startDetect2("not a token", screen->viewController(), refused.callback(), 2);
  ASSERT_TRUE(refused.waitFor(1, 0ms));
  EXPECT_EQ(refused.results()[0].code(), KLD_PARAME_ERROR);
  EXPECT_FALSE(KyLivingSession::isRunning());
  KyLivingDetectionManager::startDetect2(sealTestToken(5), screen->viewController(), accepted.callback(), 2);
  EXPECT_TRUE(screenShown());
}

TEST_F(HostApi, SessionStateFollowsTheScreen) {
  Answers answers;
  std::optional<KyLivingSessionState> before;
  KyLivingUIThread::postAndWait([&] { before = KyLivingSession::current(); });
  EXPECT_FALSE(before.has_value());

  KyLivingDetectionManager::startDetect2(token(25), screen->viewController(), answers.callback(), 2);
  ASSERT_TRUE(screenShown());
  KyLivingSessionState state;
  KyLivingUIThread::postAndWait([&] { state = KyLivingSession::current().value(); });
  EXPECT_EQ(state.actionCount, 2);
  EXPECT_EQ(state.livingType, 2);  // the first action of the list
  EXPECT_EQ(state.process, 0);     // and no face yet: the camera never delivers
  // The host screen's picture shows the presented detection screen.
  const std::string picture = (std::filesystem::temp_directory_path() / "hostapi-screen.png").string();
  bool written = false;
  KyLivingUIThread::postAndWait([&] { written = screen->writePNG(picture); });
  EXPECT_TRUE(written);
  EXPECT_GT(std::filesystem::file_size(picture), 1000u);
}

TEST(HostUIThread, OneLoopAtATimeAndTasksInOrderOnIt) {
  EXPECT_FALSE(KyLivingUIThread::postAndWait([] {})) << "no loop runs yet";
  ASSERT_TRUE(KyLivingUIThread::startOwnThread());
  EXPECT_FALSE(KyLivingUIThread::startOwnThread());
  EXPECT_FALSE(KyLivingUIThread::run()) << "a second thread may not take the running loop";
  EXPECT_FALSE(KyLivingUIThread::isUIThread());

  std::vector<int> order;
  bool onUIThread = false;
  for (int i = 0; i < 5; ++i) KyLivingUIThread::post([&order, i] { order.push_back(i); });
  KyLivingUIThread::postAndWait([&] { onUIThread = KyLivingUIThread::isUIThread(); });
  EXPECT_TRUE(onUIThread);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  KyLivingUIThread::stopOwnThread();
  EXPECT_FALSE(KyLivingUIThread::isRunning());
  ASSERT_TRUE(KyLivingUIThread::startOwnThread()) << "the loop may be started again";
  KyLivingUIThread::stopOwnThread();
}

TEST(HostUIThread, HostThreadRunsTheLoopUntilQuit) {
  int fired = 0;
  auto timer = KyLivingUIThread::addTimer(5ms, true, [&fired] {
    if (++fired == 3) KyLivingUIThread::quit();
  });
  EXPECT_TRUE(KyLivingUIThread::run());
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(KyLivingUIThread::isRunning());
}

TEST(HostScreenWindow, DesktopWindowWithoutADisplayIsAClearError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string error;
  EXPECT_EQ(KyHostScreen::create(KyHostScreen::Kind::DesktopWindow, error), nullptr);
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
}

TEST(HostScreenWindow, ShownScreenIsTheHostScreenUntilSomethingIsPresented) {
  std::string error;
  std::shared_ptr<KyHostScreen> host = KyHostScreen::create(KyHostScreen::Kind::Headless, error);
  ASSERT_TRUE(host) << error;
  EXPECT_EQ(KyHostScreen::shownViewController(), host->viewController());
  EXPECT_TRUE(host->isOpen());
}

// A session on a loopback device or a test driver is refused before the token is looked at, on
// the caller's thread, unless the host allows virtual cameras; physical ones, infrared included
// when named, are never refused for what they are.
TEST_F(HostApi, AVirtualCameraIsRefusedAtTheStartUnlessTheHostAllows) {
  struct Case {
    const char* camera;
    bool allowed;
    bool refused;
  };
  const Case cases[] = {
      {"loopback device with its module's default label", false, true},
      {"loopback device renamed", false, true},
      {"software test driver vivid", false, true},
      {"unknown driver on no hardware bus", false, true},
      {"USB webcam", false, false},
      {"its infrared camera", false, false},
      {"loopback device with its module's default label", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + (c.allowed ? ", allowed" : ""));
    KyLivingCapture::useFrameSource(std::make_shared<SilentCamera>(cameraDriverAnswer(c.camera).facts()));
    KyLivingDetectionManager::LivingConfigInstance()->SetIsAllowVirtualCamera(c.allowed);
    Answers answers;
    KyLivingDetectionManager::startDetect2(token(5), screen->viewController(), answers.callback(), 2);
    if (c.refused) {
      ASSERT_TRUE(answers.waitFor(1, 0ms));
      const KyLivingDetectResult refusal = answers.results()[0];
      EXPECT_EQ(refusal.code(), KLD_VIRTUAL_CAMERA);
      EXPECT_EQ(refusal.getCodeStr(), "KLD_VIRTUAL_CAMERA");
      EXPECT_EQ(refusal.msg(), "不支持虚拟摄像头");
      EXPECT_EQ(refusal.displayMsg(KyLivingLanguage::English), "Virtual cameras are not allowed");
      EXPECT_EQ(refusal.data(), "");
      EXPECT_FALSE(answers.onUIThread()[0]);
      EXPECT_FALSE(KyLivingSession::isRunning());
      // verifyEntry, which asks for no permission, refuses it as well.
      Answers direct;
      KyLivingDetectionManager::verifyEntry("not even a token", screen->viewController(), direct.callback(), 2);
      ASSERT_TRUE(direct.waitFor(1, 0ms));
      EXPECT_EQ(direct.results()[0].code(), KLD_VIRTUAL_CAMERA);
      continue;
    }
    ASSERT_TRUE(screenShown());
    KyLivingUIThread::postAndWait([] { KyLivingSession::exit(); });
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.results()[0].code(), KLD_CANCEL);
  }
}

}  // namespace
