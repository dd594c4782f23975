// A detection screen on a window of its own, fed with scripted frames and landmark lists on
// the test's thread (which also plays the UI thread), with a clock the test moves.
#pragma once

#include <gtest/gtest.h>
#include <kylivingdetection/KyLivingConfig.h>
#include <kylivingdetection/KyLivingDetectResult.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KyLivingDetectionViewController.h"
#include "harness/faces/FaceFixture.h"
#include "platform/camera/KyScriptedFrameSource.h"
#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyNavigationController.h"
#include "platform/ui/KyWindow.h"

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shows a detection screen for the action list: 1 pushed, 2 presented.
  void open(int32_t livingType, int64_t windowSwitchType);

  // One frame with one face (or `faces` faces); each landmark request pops the next scripted
  // list (the last one repeats).
  void frame(size_t faces = 1);
  // One frame with no new face detection: judged with the faces the screen tracks.
  void frameBetweenDetections();
  // One frame with one face lit by the screen: every pixel takes on a share of the colour the
  // screen shows now, as a face close to the screen does.
  void frameLitByScreen();
  // From now on frames of noise instead of flat grey: a movie of them does not compress to a
  // few hundred bytes.
  void useNoisyFrames();
  void script(const LandmarkList& landmarks, int times = 1);
  // Landmark scripts that take the current action to a pass: the readiness check first, then
  // a blink, a head shake or an opened mouth, each with the warm-up its detector needs.
  void scriptReadiness();
  void scriptBlink();
  void scriptShake();
  void scriptMouthOpen();
  // Feeds frames until the script runs out.
  void runScript();
  // Runs the UI thread until the callback came or the limit passed.
  bool waitForResult(double seconds = 10);
  void drainUI();

  int64_t clock = 1'000'000;
  KyFaceRect faceRect{120, 160, 240, 240};
  std::string token = "tokenABCDEFGHIJKLMNOP";  // given to the screens open() makes
  int landmarkCalls = 0;
  std::shared_ptr<KyWindow> window;
  std::shared_ptr<KyNavigationController> navigation;
  std::shared_ptr<KyViewController> father;
  std::shared_ptr<KyLivingDetectionViewController> controller;
  std::mutex resultsMutex;
  std::vector<KyLivingDetectResult> results;
  std::vector<bool> resultsOnUIThread;

 private:
  std::deque<LandmarkList> script_;
  std::optional<LandmarkList> last_;
  KySampleBuffer frame_;
};

// Deciphers a passed session's "flatbuffer@..." data into the message's bytes.
std::vector<uint8_t> openVerifyMsg(const std::string& data);
