/*
 * Judges frames one at a time through noddingDetect. A face that is off frontal (yaw ratio outside
 * 60..180) or whose nose bridge leans sideways is answered -1 for three frames in a row, then 40.
 * A good frame goes to takeBaseline until preDetect_ is set, then to judgeNod. The targets taken
 * in the baseline phase stay until reset. checkAgainTimes_ counts consecutive passing frames.
 */
#include "livingdetect/LDTNodding.h"

#include <algorithm>
#include <cmath>

#include "livingdetect/LDTProcessValues.h"
#include "livingdetect/LDTSafeDetection.h"

namespace {

// A value that is not above 0 (an undefined one included) counts as no movement.
double positiveOrZero(double value) { return value > 0 ? value : 0; }

}  // namespace

LDTNodding* LDTNodding::shareInstance() {
  // Never destroyed: a session's frame queue may still judge a frame while the host exits.
  static LDTNodding* const instance = new LDTNodding();
  return instance;
}

LDTNodding::LDTNodding() { reset(); }

void LDTNodding::reset() {
  check1FailTimes_ = 0;
  check2FailTimes_ = 0;
  check3FailTimes_ = 0;
  check4FailTimes_ = 0;
  preDetect_ = false;
  targetUp_ = 0;
  targetDown_ = 0;
  LDTSafeDetection::Instance()->resetArray();
}

LDTNodding::Measures LDTNodding::measure(const LandmarkList& landmarks) {
  return Measures{yawRatio(landmarks), std::fabs(landmarks[27].x - landmarks[33].x) > 8,
                  noseToBrowRatio(landmarks), landmarks[0].y - landmarks[20].y, landmarks[16].y - landmarks[23].y};
}

LDTResult LDTNodding::noddingDetect(const LandmarkListRef& facelandmarks, LDTSize, bool) {
  LDTResult result;
  if (!hasAllLandmarks(facelandmarks)) {
    result.setProcess(0, "人脸数据输入异常");
    return result;
  }
  const Measures face = measure(*facelandmarks);
  if (!ratioWithin(face.yaw, 60, 180) || face.tilted) {
    if (check1FailTimes_ >= 3) {
      result.setProcess(40, "请正视屏幕");
    } else {
      ++check1FailTimes_;
      result.setProcess(-1, "请正视屏幕");
    }
  } else {
    check1FailTimes_ = 0;
    if (preDetect_) {
      judgeNod(face, result);
    } else {
      takeBaseline(face, result);
    }
  }
  // Any answer other than kJudgeAgain, a pass included, breaks the run, so the three passing
  // frames must follow one another.
  if (result.process() != LDTProcess::kJudgeAgain) checkAgainTimes_ = 0;
  return result;
}

void LDTNodding::takeBaseline(const Measures& face, LDTResult& result) {
  // The first three out-of-range frames in a row only count and carry on.
  if (face.noseToBrow < 9000) {
    if (check2FailTimes_ >= 3) {
      result.setProcess(50, "请低头正视屏幕");
      return;
    }
    ++check2FailTimes_;
  } else {
    check2FailTimes_ = 0;
  }
  if (face.browHeight1 < 13 || face.browHeight2 < 13) {
    if (check3FailTimes_ >= 3) {
      result.setProcess(50, "请抬头正视屏幕");
      return;
    }
    ++check3FailTimes_;
  } else {
    check3FailTimes_ = 0;
  }
  result.setProcess(65, "请保持不动");
  // Only the fifth qualifying frame in a row, with check4FailTimes_ already at 4, sets the
  // targets; the four before it only answer 65.
  if (check4FailTimes_ <= 3) {
    ++check4FailTimes_;
    return;
  }
  check4FailTimes_ = 0;
  // The nose target is 2000 below the baseline ratio, and the brow target is 35 pixels below the
  // first side's baseline height.
  targetUp_ = face.noseToBrow - 2000;
  targetDown_ = face.browHeight1 - 35;
  preDetect_ = true;
}

void LDTNodding::judgeNod(const Measures& face, LDTResult& result) {
  // Each brow measure gives 0 at the first side's baseline height and 1 once it has fallen 35
  // pixels; a brow 14 pixels under that height gives 1 - 21 / 35 = 0.4.
  const double down1 = 1 - (face.browHeight2 - targetDown_) / 35;
  const double down2 = 1 - (face.browHeight1 - targetDown_) / 35;
  const double browDrop = positiveOrZero(std::min(down1, down2));
  // With a baseline ratio of 10000 (target 8000): 10000 gives -0.25, kept as 0; 8000 gives exactly
  // 1, which is not yet a nod; 7000 gives 1.625, which is.
  const double noseDrop = positiveOrZero(1 - (face.noseToBrow - targetUp_) / targetUp_ * 5);
  if (browDrop >= 1 || noseDrop > 1) {
    if (checkAgainTimes_ == 2) {
      result.setProcess(100, "检测通过");
    } else {
      ++checkAgainTimes_;
      result.setProcess(LDTProcess::kJudgeAgain, "请点头");
    }
    return;
  }
  // A movement exactly at the nose target would give 100, which only a seen nod may answer.
  const int32_t progress = truncToInt32(65 + std::max(browDrop, noseDrop) * 35);
  result.setProcess(std::min(progress, 99), "请点头");
}
