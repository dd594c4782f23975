/*
 * Serialises every frame, reset and colour-history export or release behind one process-wide
 * mutex, and keeps a bounded queue of recent complete landmark lists for the stillness test. When
 * needImage is set, a frame gets the shared readiness check; otherwise it goes to the singleton
 * detector chosen by livingType. A process of 100 from either path resets every detector and
 * empties the queue while the lock is still held. The geometry helpers read the eye corners 36 and
 * 45, the eye groups from 36 and 42, the nose 30 and the inner lips 61 to 67, and treat an
 * incomplete list as not frontal, not centred and not open.
 */
#include "livingdetect/LDTComm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "livingdetect/BlinkDetection.h"
#include "livingdetect/HeadShakingDetection.h"
#include "livingdetect/LDTColorfulDetection.h"
#include "livingdetect/LDTDistance.h"
#include "livingdetect/LDTNodding.h"
#include "livingdetect/LDTProcessValues.h"
#include "livingdetect/OpenMouthDetection.h"

namespace {

// The frame queue and its mutex are never destroyed: a session's frame queue may still judge a
// frame while the host exits.
std::deque<ldt_face_landmark_t>& queuedFrames() {
  static std::deque<ldt_face_landmark_t>* const faceLandmarkQueue = new std::deque<ldt_face_landmark_t>();
  return *faceLandmarkQueue;
}

// Keeps frames, resets and the colour history's export and release apart.
std::mutex& frameMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

void rememberFrame(const LandmarkListRef& landmarks, LDTSize imgSize) {
  std::deque<ldt_face_landmark_t>& queue = queuedFrames();
  // The oldest frame is dropped first, so the queue holds the latest kMaxQueuedFrames frames.
  if (queue.size() >= LDTComm::kMaxQueuedFrames) queue.pop_front();
  queue.push_back({landmarks, truncToInt32(imgSize.width), truncToInt32(imgSize.height)});
}

// The nose tip's drift from the oldest remembered frame, summed over the queue per axis.
void answerStillness(LDTResult& result) {
  const std::deque<ldt_face_landmark_t>& queue = queuedFrames();
  // The queue is not empty here: the readiness check runs only for complete lists, which
  // processLivingDetect has just queued.
  const KyPoint origin = (*queue.front().landmarks)[30];
  int32_t driftX = 0;
  int32_t driftY = 0;
  for (const ldt_face_landmark_t& frame : queue) {
    const KyPoint nose = (*frame.landmarks)[30];
    // Each step truncates to int, so a frame drifting 0.9 px adds nothing. Four frames after the
    // oldest, each 4 px to the right, sum to 16 and exceed 15.
    driftX = truncToInt32(driftX + std::fabs(nose.x - origin.x));
    driftY = truncToInt32(driftY + std::fabs(nose.y - origin.y));
  }
  if (std::abs(driftX) > 15 || std::abs(driftY) > 15) {
    result.setProcess(20, "请保持不动");
  } else if (queue.size() < 5) {
    result.setProcess(30, "请保持不动");
  } else {
    result.setProcess(LDTProcess::kFaceReady, "请保持不动");
  }
}

void checkReadiness(const LandmarkList& landmarks, LDTSize imgSize, LDTResult& result) {
  // The first failing test decides the prompt; only pose and centring failures show the outline.
  if (!LDTComm::isFaceScreen(landmarks)) {
    result.setProcessAndShowFaceOutLine(10, "请正视屏幕", 1);
  } else if (!LDTComm::centerDetect(landmarks, truncToInt32(imgSize.width), truncToInt32(imgSize.height))) {
    result.setProcessAndShowFaceOutLine(10, "移动到屏幕中心", 1);
  } else if (is_mouth_open(landmarks)) {
    result.setProcess(10, "不要张嘴");
  } else if (!LDTComm::isEyeOpen(landmarks)) {
    result.setProcess(10, "不要闭眼");
  } else {
    answerStillness(result);
  }
}

LDTResult routeToDetector(int32_t livingType, const LandmarkListRef& facelandmarks, LDTSize imgSize,
                          const uint8_t* imageRGBData, LDTRect faceRect) {
  switch (livingType) {
    case LDTAction::kDistance: return LDTDistance::shareInstance()->distanceDetect(facelandmarks, imgSize);
    case LDTAction::kBlink: return BlinkDetection::shareInstance()->blinkDetect(facelandmarks, false);
    case LDTAction::kHeadShake: return HeadShakingDetection::shareInstance()->headShakingDetect(facelandmarks, false);
    case LDTAction::kNod: return LDTNodding::shareInstance()->noddingDetect(facelandmarks, imgSize, false);
    case LDTAction::kOpenMouth: return OpenMouthDetection::shareInstance()->openMouthDetect(facelandmarks, false);
    case LDTAction::kColorCheck:
      return LDTColorfulDetection::shareInstance()->colorfulDetect(facelandmarks, imgSize, imageRGBData, false,
                                                                    faceRect);
    default: {
      LDTResult result;
      result.setProcess(0, "不支持此类型: " + std::to_string(livingType));
      return result;
    }
  }
}

}  // namespace

LDTResult LDTComm::processLivingDetect(int32_t livingType, const LandmarkListRef& facelandmarks, LDTSize imgSize,
                                       bool needImage, const uint8_t* imageRGBData, LDTRect faceRect) {
  // Held for the whole frame, including a completion reset, so resetDetectors must not lock again.
  std::lock_guard<std::mutex> lock(frameMutex());
  const bool complete = hasAllLandmarks(facelandmarks);
  // A short list would be read out of bounds by the stillness check of later frames.
  if (complete) rememberFrame(facelandmarks, imgSize);

  LDTResult result;
  // needImage selects the readiness check instead of a detector; the detectors themselves are
  // always called with needImage false.
  if (needImage) {
    if (complete) {
      checkReadiness(*facelandmarks, imgSize, result);
    } else {
      result.setProcess(0, "人脸数据输入异常");
    }
  } else {
    result = routeToDetector(livingType, facelandmarks, imgSize, imageRGBData, faceRect);
  }
  // Any result of 100 clears all detectors and the queue, so the next action starts from scratch.
  if (result.process() == 100) resetDetectors();
  return result;
}

bool LDTComm::isFaceScreen(const LandmarkList& landmarks) {
  if (!hasAllLandmarks(&landmarks)) return false;
  const KyPoint a = landmarks[36];
  const KyPoint b = landmarks[45];
  // The angle of the line between the outer eye corners, about 0 or 180 degrees when level. dy 10
  // and dx -100 give about 174.3, within ten degrees of level, so the face counts as frontal.
  const double angle = std::fabs(std::atan2(a.y - b.y, a.x - b.x) * 180 / 3.14159265);
  return angle > 170 || angle < 10;
}

bool LDTComm::centerDetect(const LandmarkList& landmarks, int32_t width, int32_t height) {
  if (!hasAllLandmarks(&landmarks)) return false;
  // centreY is half the shorter side, while the tolerance is a quarter of the width. For 640 x 480
  // the eye midpoint must lie strictly within x 160..480 and y 80..400.
  const int32_t side = std::min(width, height);
  const double midX = (landmarks[36].x + landmarks[45].x) / 2;
  const double midY = (landmarks[36].y + landmarks[45].y) / 2;
  const double tolerance = width * 0.25;
  const int32_t centreX = width / 2;
  const int32_t centreY = side / 2;
  return centreX - tolerance < midX && midX < centreX + tolerance && centreY - tolerance < midY &&
         midY < centreY + tolerance;
}

float LDTComm::eyeAspectRatio(const LandmarkList& landmarks, int32_t startIndex) {
  // The six points from startIndex must exist; otherwise the result is NaN, which fails every
  // comparison, so isEyeOpen reads it as closed.
  if (!hasAllLandmarks(&landmarks) || startIndex < 0 || startIndex + 5 >= static_cast<int32_t>(kLandmarkCount)) {
    return NAN;
  }
  const size_t s = static_cast<size_t>(startIndex);
  const float a = distance(landmarks[s + 1], landmarks[s + 5]);
  const float b = distance(landmarks[s + 2], landmarks[s + 4]);
  const float c = distance(landmarks[s], landmarks[s + 3]);
  // The two vertical gaps over twice the horizontal span: a = b = 6 and c = 30 give 0.2.
  return static_cast<float>((static_cast<double>(a) + b) / (2.0 * c));
}

bool LDTComm::isEyeOpen(const LandmarkList& landmarks) {
  // Both eyes must exceed 0.15; 36 and 42 start the two six-point eye groups.
  return eyeAspectRatio(landmarks, 36) > 0.15 && eyeAspectRatio(landmarks, 42) > 0.15;
}

float LDTComm::distance(KyPoint p, KyPoint q) {
  return static_cast<float>(std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y)));
}

bool is_mouth_open(const LandmarkList& landmarks) {
  if (!hasAllLandmarks(&landmarks)) return false;
  const float d1 = LDTComm::distance(landmarks[62], landmarks[66]);
  const float d2 = LDTComm::distance(landmarks[61], landmarks[67]);
  const float d3 = LDTComm::distance(landmarks[63], landmarks[65]);
  // d1 is the gap between 62 and 66, and d2 and d3 the side gaps. With d1 30 and d2 = d3 = 15 the
  // mean is 15 and the ratio 0.5, so the mouth is open; the mean must also exceed 10 px.
  const float mean = (d2 + d3) / 2;
  // An undefined ratio (all three distances 0) compares false: not open.
  return static_cast<double>(mean / d1) > 0.35 && static_cast<double>(mean) > 10;
}

void LDTComm::reset() {
  std::lock_guard<std::mutex> lock(frameMutex());
  resetDetectors();
}

// Callers hold frameMutex. The colour detector keeps its sequence and history across this.
void LDTComm::resetDetectors() {
  HeadShakingDetection::shareInstance()->reset();
  BlinkDetection::shareInstance()->reset();
  OpenMouthDetection::shareInstance()->reset();
  LDTDistance::shareInstance()->reset();
  LDTNodding::shareInstance()->reset();
  LDTColorfulDetection::shareInstance()->reset();
  queuedFrames().clear();
}

// No lock: the position is atomic, and the sampler thread calls this while frames run.
void LDTComm::setColorSaveIndex(int32_t index) { LDTColorfulDetection::shareInstance()->setColorSaveIndex(index); }

char* LDTComm::getColorDetectHistory() {
  std::lock_guard<std::mutex> lock(frameMutex());
  // The lock keeps a frame or a recycle from changing the buffers while they are serialised.
  return LDTColorfulDetection::shareInstance()->getDetectHistory();
}

void LDTComm::recycleColorSetting() {
  std::lock_guard<std::mutex> lock(frameMutex());
  LDTColorfulDetection::shareInstance()->recycleColorSetting();
}

// Returns the queue itself without taking the mutex.
const std::deque<ldt_face_landmark_t>& LDTComm::faceLandmarkQueue() { return queuedFrames(); }
