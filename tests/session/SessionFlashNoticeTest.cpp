// The notice before the colour flash holds the session back, clock included, until it is
// accepted; a colour check without colours ends at once instead of running out of time.
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <string>

#include "KyDetectionScreen.h"
#include "livingdetect/LDTColorfulDetection.h"
#include "platform/camera/KyCameraAuthorization.h"
#include "harness/session/SessionFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TestToken.h"
#include "view/KyFlashNoticeView.h"

namespace {

class SessionFlashNotice : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    LDTColorfulDetection::shareInstance()->initColorSetting("01234");
  }
  void TearDown() override {
    KyLivingViewStyle::shareInstance()->setPhotosensitivityNotice(true);
    LDTColorfulDetection::shareInstance()->initColorSetting("01234");
    SessionFixture::TearDown();
  }
  KyLivingDetectResult onlyResult() {
    std::lock_guard<std::mutex> lock(resultsMutex);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? KyLivingDetectResult() : results.front();
  }
};

TEST_F(SessionFlashNotice, ShownOnlyForActionListsWithTheColourCheckAndOnlyWhenOn) {
  struct Case {
    int32_t livingType;
    bool on;
    bool shown;
  };
  const Case cases[] = {{6235, true, true}, {26, true, true}, {6235, false, false}, {235, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.livingType) + (c.on ? " on" : " off"));
    KyLivingViewStyle::shareInstance()->setPhotosensitivityNotice(c.on);
    open(c.livingType, 2);
    EXPECT_EQ(controller->isAwaitingFlashNotice(), c.shown);
    bool visible = false;
    for (const auto& sub : controller->view()->subviews()) {
      if (auto n = std::dynamic_pointer_cast<KyFlashNoticeView>(sub)) visible = !n->isHidden();
    }
    EXPECT_EQ(visible, c.shown);
    controller->stopRunning();
  }
}

// While the notice is up frames are not judged and the clock stands: four actions get their
// whole 120 s from the moment Enter accepts it, however long the notice was read.
TEST_F(SessionFlashNotice, FramesWaitAndTheClockStartsWhenTheNoticeIsAccepted) {
  open(6235, 2);
  ASSERT_TRUE(controller->isAwaitingFlashNotice());
  clock += 300'000;  // five minutes reading the notice
  scriptReadiness();
  frame();
  frame();
  EXPECT_EQ(landmarkCalls, 0);
  EXPECT_TRUE(results.empty());

  window->sendKey(KyKey::Enter);
  drainUI();
  EXPECT_FALSE(controller->isAwaitingFlashNotice());
  clock += 120'000;  // exactly the four actions' time: not yet out
  frame();
  EXPECT_GT(landmarkCalls, 0);
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(controller->isFinished());
  clock += 1;
  frame();
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(onlyResult().code(), KLD_TIMEOUT);
}

// A screen made directly for a colour check without colours ends on the check's first frame,
// with a parameter error and an error line, rather than prompting until the timeout.
TEST_F(SessionFlashNotice, ColourCheckWithoutColoursEndsAtOnceWithAParameterError) {
  KyLivingViewStyle::shareInstance()->setPhotosensitivityNotice(false);
  LDTColorfulDetection::shareInstance()->recycleColorSetting();
  LogCapture log;
  open(62, 2);
  scriptReadiness();
  frame();
  EXPECT_TRUE(controller->isFinished());
  ASSERT_TRUE(waitForResult());
  const KyLivingDetectResult result = onlyResult();
  EXPECT_EQ(result.code(), KLD_PARAME_ERROR);
  EXPECT_EQ(result.msg(), "TOKEN数据格式不正确");
  EXPECT_TRUE(log.contains("the token carries no colours"));
  EXPECT_EQ(landmarkCalls, 0);
}

// Through the entry API the token is refused before any screen is made, like an unsupported
// action list.
TEST_F(SessionFlashNotice, EntryRefusesATokenWhoseColourCheckHasNoColours) {
  KyCameraAuthorization::setStatusOverride(KyCameraAuthorizationStatus::Authorized);
  ASSERT_EQ(KyLivingDetectionManager::verifyInit(26).code(), KLD_SUCCESS);
  LDTColorfulDetection::shareInstance()->recycleColorSetting();
  auto host = std::make_shared<KyViewController>();
  for (int32_t livingType : {26, 6, 6235}) {
    SCOPED_TRACE(livingType);
    LogCapture log;
    std::vector<KyLivingDetectResult> answers;
    KyLivingDetectionManager::startDetect2(sealTestToken(livingType), host,
                                           [&](const KyLivingDetectResult& r) { answers.push_back(r); }, 2);
    drainUI();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().code(), KLD_PARAME_ERROR);
    EXPECT_EQ(answers.front().msg(), "TOKEN数据格式不正确");
    EXPECT_TRUE(log.contains("the token carries no colours"));
  }
  KyCameraAuthorization::setStatusOverride(std::nullopt);
}

}  // namespace
