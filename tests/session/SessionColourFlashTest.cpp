// The colourful check inside a whole session: the real colour-flash driver and colour sampler
// on their worker threads, frames lit (or not) by the colour the screen shows.
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <chrono>
#include <ctime>
#include <string>

#include "VerifyMsg_generated.h"
#include "livingdetect/LDTColorfulDetection.h"
#include "harness/session/SessionFixture.h"


namespace {

const char kFlashWarning[] = "屏幕即将闪烁，请保持姿势不变";

class SessionColourFlash : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    ASSERT_EQ(KyLivingDetectionManager::verifyInit(6235).code(), KLD_SUCCESS);
    // Black, grey, white, magenta, red: white at position 2 brightens a lit face.
    LDTColorfulDetection::shareInstance()->initColorSetting("01234");
    // The colourful check wants a face filling a fifth of the frame and more.
    faceRect = KyFaceRect{90, 130, 300, 300};
    // These sessions start at once; the notice before the flash has tests of its own.
    KyLivingViewStyle::shareInstance()->setPhotosensitivityNotice(false);
  }
  void TearDown() override {
    KyLivingViewStyle::shareInstance()->setPhotosensitivityNotice(true);
    KyLivingConfig::shareInstance()->SetUseStrictMode(1);
    SessionFixture::TearDown();
  }

  // Feeds frames in real time while the colourful check is the current action, up to a limit.
  // The warning before the flash lasts half a second of processor time, so the test spends it.
  void runWhileColourful(bool litByScreen, std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool warningSpent = false;
    while (controller->currentLivingType() == 6 && !controller->isFinished() &&
           std::chrono::steady_clock::now() < deadline) {
      drainUI();
      if (litByScreen) {
        frameLitByScreen();
      } else {
        frame();
      }
      if (!warningSpent && controller->currentPrompt() == kFlashWarning) {
        warningSpent = true;
        const std::clock_t until = std::clock() + CLOCKS_PER_SEC * 6 / 10;
        while (std::clock() < until) {
        }
      }
    }
  }

  std::string historyOfTheOnlyResult() {
    std::lock_guard<std::mutex> lock(resultsMutex);
    EXPECT_EQ(results.size(), 1u);
    if (results.empty()) return "";
    EXPECT_EQ(results.front().code(), KLD_SUCCESS) << results.front().msg();
    const std::vector<uint8_t> bytes = openVerifyMsg(results.front().data());
    if (bytes.empty()) return "";
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    EXPECT_TRUE(VerifyVerifyMsgBuffer(verifier));
    const VerifyMsg* message = GetVerifyMsg(bytes.data());
    return message->colorfulDetectHistory() ? message->colorfulDetectHistory()->str() : "";
  }
};

TEST_F(SessionColourFlash, CheckCompletesForTheLongestColourText) {
  LDTColorfulDetection::shareInstance()->initColorSetting("0123456783");
  open(6235, 2);
  scriptReadiness();
  runWhileColourful(true);
  EXPECT_EQ(controller->currentLivingType(), 2) << controller->currentPrompt();
}

TEST_F(SessionColourFlash, ListStepsThroughFlashBlinkShakeAndMouthAndPassesOnTheLastSlot) {
  open(6235, 2);
  scriptReadiness();
  runWhileColourful(true);
  ASSERT_EQ(controller->currentLivingType(), 2) << controller->currentPrompt();
  EXPECT_EQ(controller->currentProcess(), 20);
  // The flash ended with the screen's own colour put back.
  drainUI();
  EXPECT_EQ(controller->screenColor(), KyLivingViewStyle::shareInstance()->getBackGroundColor());

  scriptBlink();
  runScript();
  ASSERT_EQ(controller->currentLivingType(), 3);
  scriptShake();
  runScript();
  ASSERT_EQ(controller->currentLivingType(), 5);
  EXPECT_FALSE(controller->isFinished());
  scriptMouthOpen();
  runScript();
  ASSERT_TRUE(controller->isFinished());
  ASSERT_TRUE(waitForResult());

  const std::string history = historyOfTheOnlyResult();
  EXPECT_NE(history, "empty");
  EXPECT_NE(history.find('{'), std::string::npos) << history;
}

TEST_F(SessionColourFlash, FlashOfAnEndedSessionNeverMovesTheNextSessionsCheck) {
  open(6235, 2);
  scriptReadiness();
  runWhileColourful(true);
  ASSERT_EQ(controller->currentLivingType(), 2);
  // Left at once; the camera of the closed screen stops only when the screen is released.
  controller->onExitClick();
  ASSERT_TRUE(waitForResult());

  // A new session at once, its face unlit: its check must not complete on positions that
  // the first session's sampler would still be counting.
  results.clear();
  LDTComm::reset();
  open(6235, 2);
  scriptReadiness();
  runWhileColourful(false, std::chrono::seconds(4));
  EXPECT_EQ(controller->currentLivingType(), 6) << controller->currentPrompt();
}

TEST_F(SessionColourFlash, UnlitFaceFailsTheAmbientLightCheck) {
  struct Case {
    bool strict;
    int32_t typeAfter;  // the slot's action once the check has failed
  };
  for (const Case& c : {Case{false, 2}, Case{true, 6}}) {
    SCOPED_TRACE(c.strict ? "strict" : "not strict");
    results.clear();
    LDTComm::reset();
    KyLivingConfig::shareInstance()->SetUseStrictMode(c.strict ? 1 : 0);
    open(6235, 2);
    scriptReadiness();
    runWhileColourful(false, std::chrono::seconds(c.strict ? 6 : 15));
    drainUI();
    EXPECT_EQ(controller->currentLivingType(), c.typeAfter) << controller->currentPrompt();
    EXPECT_EQ(controller->livingCount(), 4);
    if (c.strict) {
      // The check starts over rather than passing: the flash never completes on an unlit face.
      EXPECT_FALSE(controller->isFinished());
      controller->stopRunning();
      continue;
    }
    // Not strict: the slot became a blink, and the message says no colour check took place.
    scriptBlink();
    runScript();
    ASSERT_EQ(controller->currentLivingType(), 2);
    scriptBlink();
    runScript();
    ASSERT_EQ(controller->currentLivingType(), 3);
    scriptShake();
    runScript();
    scriptMouthOpen();
    runScript();
    ASSERT_TRUE(controller->isFinished());
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(historyOfTheOnlyResult(), "empty");
    controller->stopRunning();
  }
}

}  // namespace
