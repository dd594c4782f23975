/*
 * Adapts the public detector API to the internal LDT detection engine. process copies the
 * landmarks, frame size and face rectangle into LDT types, runs one detection step, and maps the
 * result into a KyDetectorAnswer. The remaining methods forward colour-sequence setup, reset, the
 * colour save index and the colour history to the LDT singletons.
 */
#include <kylivingdetection/KyLivingDetector.h>

#include <any>
#include <memory>

#include "livingdetect/LDTColorfulDetection.h"
#include "livingdetect/LDTComm.h"
#include "utils/CodecUtil.h"

KyDetectorAnswer KyLivingDetector::process(int32_t livingType, const std::vector<KyLandmarkPoint>& landmarks,
                                           int32_t width, int32_t height, bool needImage, const uint8_t* rgb,
                                           const KyFaceRect& face) {
  auto list = std::make_shared<LandmarkList>();
  list->reserve(landmarks.size());
  for (const KyLandmarkPoint& point : landmarks) list->push_back({point.x, point.y});
  const LDTSize size{static_cast<double>(width), static_cast<double>(height)};
  const LDTRect rect{face.x, face.y, face.width, face.height};
  const LDTResult result = LDTComm::processLivingDetect(livingType, list, size, needImage, rgb, rect);
  // The colour list starts empty and is filled below only when the result carries data.
  KyDetectorAnswer answer{result.showFaceOutline() != 0, result.process(), result.msg(), {}};
  if (result.data()) {
    // Colours are copied only when the data holds a std::vector<std::string>. Data of any other
    // type leaves answer.colors empty.
    if (const auto* colors = std::any_cast<std::vector<std::string>>(result.data().get())) answer.colors = *colors;
  }
  return answer;
}

void KyLivingDetector::setColorSequence(const std::string& colors) {
  LDTColorfulDetection::shareInstance()->initColorSetting(colors.c_str());
}

void KyLivingDetector::reset() { LDTComm::reset(); }

void KyLivingDetector::setColorSaveIndex(int32_t index) { LDTComm::setColorSaveIndex(index); }

std::string KyLivingDetector::colorHistory() {
  char* history = LDTComm::getColorDetectHistory();
  // No history yields an empty string rather than an error.
  if (history == nullptr) return "";
  std::string text(history);
  // The engine's buffer is released with mFree once it has been copied into the std::string.
  mFree(history);
  return text;
}
