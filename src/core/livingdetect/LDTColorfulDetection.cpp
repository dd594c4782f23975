/*
 * Carries each frame from the landmark check through a three-frame readiness window into the timed
 * phases, and files per-frame Lab samples into the cache buffers that initColorSetting allocates.
 * The sequence position comes from the atomic index set by the colour sampler. The number of
 * frames filed per position is kept in colorIndexNumberDic, which caps each position at twenty.
 * Once the position passes the end of the sequence, each position's cache is condensed to one
 * chosen frame and converted back to RGB, and getDetectHistory serialises those condensed arrays.
 * Without a prior initColorSetting the phases stop before the warning.
 */
#include "livingdetect/LDTColorfulDetection.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "livingdetect/LDTComm.h"
#include "livingdetect/LDTProcessValues.h"
#include "utils/CodecUtil.h"
#include "utils/LDTLog.h"
#include "utils/VerifyProtocol.h"

// Indexed by each digit of the colour text through _colorOrder: digit 4 selects {255, 0, 0}.
const RGBColor LDTColorfulDetection::g_rgbDetectColor[kColorTableSize] = {
    {0, 0, 0},     {118, 118, 118}, {255, 255, 255}, {255, 0, 255}, {255, 0, 0},
    {255, 255, 0}, {0, 255, 0},     {0, 255, 255},   {0, 0, 255},
};

namespace {

// Frames the readiness window keeps; preDetect's two-of-three tests rely on this size.
constexpr size_t kWindowSize = 3;
constexpr int32_t kNoPosition = -1;
// Compared against processorSeconds, so in wall-clock time the delay lasts longer whenever the
// process is mostly idle.
constexpr double kWarningSeconds = 0.5;
// Side in pixels of the square sampled at each top corner of the frame as background.
constexpr int32_t kBackgroundSide = 15;
constexpr const char* kHoldStill = "检测过程中请保持不动";
constexpr const char* kAboutToFlash = "屏幕即将闪烁，请保持姿势不变";

// Processor time of the whole process in seconds (not wall-clock time).
double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Accepts 1 to kMaxPositions characters, each '0' to '8' for the nine table entries: "0423"
// passes, while "09" and "" fail.
bool isColorText(const char* digits) {
  if (digits == nullptr) return false;
  const size_t length = std::strlen(digits);
  if (length == 0 || length > static_cast<size_t>(LDTColorfulDetection::kMaxPositions)) return false;
  return std::all_of(digits, digits + length, [](char c) { return c >= '0' && c <= '8'; });
}

// Any channel other than 0 or 1 reads b.
float channelOf(const LabColor& color, int channel) {
  return channel == 0 ? color.L : channel == 1 ? color.a : color.b;
}

// The mean colour of a rectangle as Lab; a rectangle without pixels gives black.
LabColor rectLab(const RGBImage& image, int32_t x, int32_t y, int32_t width, int32_t height) {
  RGBColor mean;
  ImageUtil::getRectAverageRGBFromImage(mean, image, x, y, width, height);
  LabColor lab;
  ImageUtil::RGB2Lab(lab, mean);
  return lab;
}

}  // namespace

LDTColorfulDetection* LDTColorfulDetection::shareInstance() {
  // Never destroyed: a session's frame queue may still judge a frame while the host exits.
  static LDTColorfulDetection* const instance = new LDTColorfulDetection();
  return instance;
}

// reset clears the phase flags; no sequence or history exists until initColorSetting.
LDTColorfulDetection::LDTColorfulDetection() {
  reset();
  _colorSaveIndex.store(kNoPosition);
}

// Applies a colour text to the shared detector without taking the frame mutex.
void kyApplyTokenColorSetting(const char* digits) { LDTColorfulDetection::shareInstance()->initColorSetting(digits); }

void LDTColorfulDetection::initColorSetting(const char* digits) {
  // Released first, so a rejected text also drops any earlier sequence.
  recycleColorSetting();
  if (!isColorText(digits)) {
    LDT_LOGE("colour text \"%s\" is not 1 to 10 digits 0-8", digits == nullptr ? "(null)" : digits);
    return;
  }
  const int32_t count = static_cast<int32_t>(std::strlen(digits));
  _colorOrder = std::make_unique<int32_t[]>(static_cast<size_t>(count));
  // The digits were checked to be '0' to '8', so every stored index lies inside g_rgbDetectColor.
  for (int32_t i = 0; i < count; ++i) _colorOrder[static_cast<size_t>(i)] = digits[i] - '0';
  _colorCount = count;
  // Buffers for kMaxPositions positions, whatever the sequence length.
  history_ = std::make_unique<ColorHistory>();
}

void LDTColorfulDetection::recycleColorSetting() {
  _colorOrder.reset();
  history_.reset();
  _colorCount = 0;
  colorIndexNumberDic.clear();  // the counts describe the buffers just released
}

void LDTColorfulDetection::reset() {
  // Leaves _colorOrder, history_ and faceDetectResultVec as they are, so the next attempt reuses
  // the same sequence; clearing colorIndexNumberDic makes later samples overwrite the cache from
  // frame 0.
  _isSetColor = false;
  _isComplete = false;
  _isEnviromentDetect = false;
  isColorfulDetecting = false;
  _colorSaveIndex.store(kNoPosition);
  // 0 means the warning has not started; runPhases replaces it with the real start time.
  colorfulDetectStartTime = 0;
  colorIndexNumberDic.clear();
}

LDTResult LDTColorfulDetection::colorfulDetect(const LandmarkListRef& facelandmarks, LDTSize imgSize,
                                               const uint8_t* imageRGBData, bool, LDTRect faceRect) {
  LDTResult result;
  if (!hasAllLandmarks(facelandmarks)) {
    result.setProcess(0, "人脸数据输入异常");
    return result;
  }
  // preDetect raises this to 1 on a pose, centre or distance failure; it is cleared every frame so
  // the outline shows only while the failure lasts.
  isShowFaceImage = 0;
  // The window includes the current frame before it is judged.
  rememberFrame(facelandmarks, imgSize, faceRect);
  if (preDetect(faceDetectResultVec, result)) {
    // Stays true until reset. From now on window failures answer kColorCheckRestart, the area
    // threshold drops to a fifth of the square, and the stillness test applies.
    isColorfulDetecting = true;
    runPhases(*facelandmarks, imgSize, imageRGBData, result);
  }
  result.setShowFaceOutline(static_cast<uint8_t>(isShowFaceImage));
  return result;
}

void LDTColorfulDetection::rememberFrame(const LandmarkListRef& facelandmarks, LDTSize imgSize, LDTRect faceRect) {
  if (faceDetectResultVec.size() >= kWindowSize) faceDetectResultVec.pop_front();
  faceDetectResultVec.push_back({facelandmarks, faceRect.width, faceRect.height, imgSize.width, imgSize.height});
}

void LDTColorfulDetection::runPhases(const LandmarkList& facelandmarks, LDTSize imgSize, const uint8_t* imageRGBData,
                                     LDTResult& result) {
  if (_colorCount == 0) return;  // no colour sequence: the check cannot go on
  const double now = processorSeconds();
  // First usable frame: the flash starts kWarningSeconds of processor time later, and until then
  // every frame answers 1 with the warning.
  if (colorfulDetectStartTime == 0) {
    colorfulDetectStartTime = now + kWarningSeconds;
    result.setProcess(1, kAboutToFlash);
    return;
  }
  if (colorfulDetectStartTime > now) {
    result.setProcess(1, kAboutToFlash);
    return;
  }
  if (!_isSetColor) {
    // The list travels type-erased in the result, so the receiver must any_cast to
    // std::vector<std::string>. _isSetColor makes this happen once per attempt.
    auto colors = std::make_shared<std::any>(std::vector<std::string>());
    auto& texts = std::any_cast<std::vector<std::string>&>(*colors);
    for (int32_t i = 0; i < _colorCount; ++i) texts.push_back(ImageUtil::rgb2HexStr(shownColor(i)));
    result.setProcess(LDTProcess::kColorFlashStart, "");
    result.setData(std::move(colors));
    _isSetColor = true;
    return;
  }
  // Only frames answered with a sampling position are filed.
  if (answerPosition(_colorSaveIndex.load(), result)) saveColorData(facelandmarks, imgSize, imageRGBData);
}

bool LDTColorfulDetection::answerPosition(int32_t position, LDTResult& result) {
  if (position < 0) {
    // Any negative position means nothing is on screen yet.
    result.setProcess(-1, kHoldStill);
    return false;
  }
  // The first frame at position 3 runs the light check on what positions 0 and 2 have filed, and
  // that frame itself is dropped. The test comes before the range check, so it runs even for
  // sequences of three colours or fewer.
  if (position == 3 && !_isEnviromentDetect) {
    _isEnviromentDetect = true;
    if (!enviromentCheck(10)) result.setProcess(LDTProcess::kAmbientTooBright, "环境光过亮");
    return false;  // this frame keeps the window's answer and is not filed
  }
  if (position < _colorCount) {
    // Progress runs from 20 to below 100 by position: position 2 of 5 gives 20 + 0.4 * 80 = 52.
    const double share = static_cast<double>(position) / _colorCount;
    result.setProcess(truncToInt32(20 + share * 80), kHoldStill);
    return true;
  }
  // The first frame past the sequence condenses the samples; later frames only repeat the pass.
  if (!_isComplete) {
    _isComplete = true;
    dullHistoryColorData();
  }
  result.setProcess(LDTProcess::kPassed, "检测完成");
  return false;
}

bool LDTColorfulDetection::preDetect(const std::deque<detectResult_t>& window, LDTResult& result) {
  if (window.empty()) return false;
  int32_t minArea = 100000;
  int32_t maxArea = 0;
  int notCentred = 0;
  int notFacing = 0;
  // An off-centre record is not also tested for facing, so the two counters never count the same
  // frame.
  for (const detectResult_t& record : window) {
    const int32_t area = truncToInt32(record.faceWidth * record.faceHeight);
    minArea = std::min(minArea, area);
    maxArea = std::max(maxArea, area);
    if (!LDTComm::centerDetect(*record.landmarks, truncToInt32(record.imageWidth), truncToInt32(record.imageHeight))) {
      ++notCentred;
    } else if (!LDTComm::isFaceScreen(*record.landmarks)) {
      ++notFacing;
    }
  }
  const detectResult_t& last = window.back();
  if (isColorfulDetecting) {
    result.setProcess(LDTProcess::kColorCheckRestart, "重置炫彩活体");
  } else {
    result.setProcess(1, kHoldStill);
  }
  // The failure branches below keep this process and change only the prompt.
  const int32_t process = result.process();
  // Fails when two of the three frames, or the latest alone, look away.
  if (notFacing >= 2 || !LDTComm::isFaceScreen(*last.landmarks)) {
    result.setProcess(process, "正视屏幕");
    isShowFaceImage = 1;
    return false;
  }
  if (notCentred >= 2 ||
      !LDTComm::centerDetect(*last.landmarks, truncToInt32(last.imageWidth), truncToInt32(last.imageHeight))) {
    result.setProcess(process, "移动到屏幕中心");
    isShowFaceImage = 1;
    return false;
  }
  // The shorter image side. The face must cover more than a fifth of its square, or 1.5 times that
  // before detection starts. For 640 x 480: 480 * 480 / 5 = 46080, so a 300 x 250 face (75000)
  // passes both thresholds.
  const double side = last.imageWidth > last.imageHeight ? last.imageHeight : last.imageWidth;
  const double fifth = side * side / 5;
  const double minimumArea = isColorfulDetecting ? fifth : fifth * 1.5;
  if (!(last.faceWidth * last.faceHeight > minimumArea)) {
    result.setProcess(process, "请靠近屏幕");
    isShowFaceImage = 1;
    return false;
  }
  // Only during detection: a face whose area swings across the window by more than that fifth has
  // moved closer or away.
  if (isColorfulDetecting && static_cast<double>(maxArea) - minArea > fifth) {
    result.setProcess(process, kHoldStill);
    return false;
  }
  // Passing sets the process to 1, replacing any restart code set above.
  result.setProcess(1, kHoldStill);
  return true;
}

void LDTColorfulDetection::saveColorData(const LandmarkList& facelandmarks, LDTSize imgSize,
                                         const uint8_t* imageRGBData) {
  if (imageRGBData == nullptr || !hasAllLandmarks(&facelandmarks)) return;
  const RGBImage image{imageRGBData, truncToInt32(imgSize.width), truncToInt32(imgSize.height), 3};
  int32_t minX = 100000, minY = 100000, maxX = 0, maxY = 0;
  for (const KyPoint& point : facelandmarks) {
    minX = std::min(minX, truncToInt32(point.x));
    minY = std::min(minY, truncToInt32(point.y));
    maxX = std::max(maxX, truncToInt32(point.x));
    maxY = std::max(maxY, truncToInt32(point.y));
  }
  // The landmark box is cut into a 4 x 4 grid, and integer division drops the remainder: for x
  // from 100 to 302 the step is 50, so the last two pixel columns go unsampled. A box under 4 px
  // wide gives empty cells, which read as black.
  const int32_t stepX = (maxX - minX) / 4;
  const int32_t stepY = (maxY - minY) / 4;
  LabColor skin[kSkinCells];
  for (int32_t column = 0; column < 4; ++column) {
    for (int32_t row = 0; row < 4; ++row) {
      // Stored column-major: the cell index is column * 4 + row.
      skin[column * 4 + row] = rectLab(image, minX + column * stepX, minY + row * stepY, stepX, stepY);
    }
  }
  // Corners of the whole frame, not of the face box.
  const LabColor topLeft = rectLab(image, 0, 0, kBackgroundSide, kBackgroundSide);
  const LabColor topRight = rectLab(image, image.width - kBackgroundSide, 0, kBackgroundSide, kBackgroundSide);
  fileColorSample(_colorSaveIndex.load(), skin, topLeft, topRight);
}

void LDTColorfulDetection::fileColorSample(int32_t position, const LabColor (&skin)[kSkinCells],
                                           LabColor background1, LabColor background2) {
  // Positions past the sequence but below kMaxPositions are still filed into the spare buffers.
  if (!history_ || position < 0 || position >= kMaxPositions) return;
  const int32_t frame = filedFrames(position);
  // The 21st and later frames of a position are dropped, so the cache keeps the first twenty.
  if (frame >= kFramesPerPosition) return;
  std::copy(std::begin(skin), std::end(skin), history_->g_historySkinLabCache[position][frame]);
  history_->g_historyBackgroundLAB1Cache[position][frame] = background1;
  history_->g_historyBackgroundLAB2Cache[position][frame] = background2;
  // The count of filed frames, which is also the slot the next sample takes.
  colorIndexNumberDic[position] = frame + 1;
}

int32_t LDTColorfulDetection::filedFrames(int32_t position) const {
  const auto found = colorIndexNumberDic.find(position);
  return found == colorIndexNumberDic.end() ? 0 : found->second;
}

// The same list runPhases attaches to a result, returned directly.
std::vector<std::string> LDTColorfulDetection::shownColorTexts() const {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < _colorCount; ++i) texts.push_back(ImageUtil::rgb2HexStr(shownColor(i)));
  return texts;
}

RGBColor LDTColorfulDetection::shownColor(int32_t position) const {
  // Needs a sequence and a position below _colorCount.
  return g_rgbDetectColor[_colorOrder[static_cast<size_t>(position)]];
}

int32_t LDTColorfulDetection::selectFrame(int32_t position, int channel, bool largest, MeanPrecision precision) const {
  // Capped at twenty; a position never filed has 0 frames and yields frame 0.
  const int32_t frames = std::min(filedFrames(position), static_cast<int32_t>(kFramesPerPosition));
  // With these start values, for largest only a positive mean can replace frame 0, and for
  // smallest only a mean below 10000.
  double best = largest ? 0 : 10000;
  int32_t chosen = 0;
  for (int32_t frame = 0; frame < frames; ++frame) {
    double mean = 0;
    // Float sums in float before dividing, Double in double, so the two can pick different frames
    // on near ties; condensePosition uses Float, enviromentCheck Double.
    if (precision == MeanPrecision::Float) {
      float sum = 0;
      for (const LabColor& cell : history_->g_historySkinLabCache[position][frame]) sum += channelOf(cell, channel);
      mean = sum / kSkinCells;
    } else {
      for (const LabColor& cell : history_->g_historySkinLabCache[position][frame]) mean += channelOf(cell, channel);
      mean /= kSkinCells;
    }
    // The strict comparison keeps the earliest frame on a tie.
    if (largest ? mean > best : mean < best) {
      best = mean;
      chosen = frame;
    }
  }
  return chosen;
}

bool LDTColorfulDetection::enviromentCheck(int32_t threshold) {
  if (!history_) return true;  // no sequence, nothing to judge
  // Takes the darkest filed frame of position 0 and the brightest of position 2 by mean L; each of
  // the 16 cells is then compared between just those two frames.
  const int32_t dark = selectFrame(0, 0, false, MeanPrecision::Double);
  const int32_t bright = selectFrame(2, 0, true, MeanPrecision::Double);
  int32_t unlit = 0;
  for (int cell = 0; cell < kSkinCells; ++cell) {
    const double gain = static_cast<double>(history_->g_historySkinLabCache[2][bright][cell].L) -
                        history_->g_historySkinLabCache[0][dark][cell].L;
    if (!(gain >= 1.0)) ++unlit;  // an undefined gain counts as unlit
  }
  // With threshold 10: 11 cells gaining less than 1.0 fail the check, while 10 still pass.
  return unlit <= threshold;
}

void LDTColorfulDetection::condensePosition(int32_t position) {
  int channel = 0;
  // Positions 0 to 2 choose by L: the darkest frame for 0, the brightest for 1 and 2.
  bool largest = position != 0;
  if (position >= 3) {
    LabColor shown;
    ImageUtil::RGB2Lab(shown, shownColor(position));
    // Later positions choose by whichever of a and b is larger in magnitude in the shown colour,
    // towards that colour's sign: a colour with a large negative b picks the frame with the
    // smallest mean b.
    channel = std::fabs(shown.a) > std::fabs(shown.b) ? 1 : 2;
    largest = channelOf(shown, channel) > 0;
  }
  const int32_t frame = selectFrame(position, channel, largest, MeanPrecision::Float);
  ColorHistory& h = *history_;
  for (int cell = 0; cell < kSkinCells; ++cell) {
    h.g_historySkinLAB[position][cell] = h.g_historySkinLabCache[position][frame][cell];
    // The RGB copies are derived from the chosen Lab values, so both forms describe the same
    // frame.
    ImageUtil::Lab2RGB(h.g_historySkinRGB[position][cell], h.g_historySkinLAB[position][cell]);
  }
  h.g_historyBackgroundLAB1[position] = h.g_historyBackgroundLAB1Cache[position][frame];
  ImageUtil::Lab2RGB(h.g_historyBackgroundRGB1[position], h.g_historyBackgroundLAB1[position]);
  h.g_historyBackgroundLAB2[position] = h.g_historyBackgroundLAB2Cache[position][frame];
  ImageUtil::Lab2RGB(h.g_historyBackgroundRGB2[position], h.g_historyBackgroundLAB2[position]);
  // The screen colour comes from the table, not from the camera.
  h.g_historyScreenRGB[position] = shownColor(position);
  ImageUtil::RGB2Lab(h.g_historyScreenLAB[position], h.g_historyScreenRGB[position]);
}

void LDTColorfulDetection::dullHistoryColorData() {
  if (!history_) return;
  // Only the sequence's positions are condensed; the spare buffers are left as they are.
  for (int32_t position = 0; position < _colorCount; ++position) condensePosition(position);
}

namespace {

void appendRGB(std::string& text, const RGBColor& color) {
  text += '[' + std::to_string(color.r) + ',' + std::to_string(color.g) + ',' + std::to_string(color.b) + ']';
}

// Two significant digits in general notation: 61.7 gives 62, 100 gives 1e+02.
void appendLab(std::string& text, const LabColor& color) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "[%.2g,%.2g,%.2g]", static_cast<double>(color.L), static_cast<double>(color.a),
                static_cast<double>(color.b));
  text += buffer;
}

// "key":[element,element,...] with one element per position, each written by `element`.
template <typename Element>
void appendKey(std::string& text, const char* key, int32_t positions, Element element) {
  text += '"';
  text += key;
  text += "\":[";
  for (int32_t position = 0; position < positions; ++position) {
    if (position > 0) text += ',';
    element(position);
  }
  text += ']';
}

template <typename Color, typename Append>
void appendCells(std::string& text, const Color (&cells)[LDTColorfulDetection::kSkinCells], Append append) {
  text += '[';
  for (int cell = 0; cell < LDTColorfulDetection::kSkinCells; ++cell) {
    if (cell > 0) text += ',';
    append(text, cells[cell]);
  }
  text += ']';
}

}  // namespace

char* LDTColorfulDetection::getDetectHistory() {
  // Without buffers every key gets an empty list and h is never read, so the text is still a
  // complete JSON object.
  const int32_t positions = history_ ? _colorCount : 0;
  const ColorHistory* h = history_.get();
  std::string text = "{";
  appendKey(text, "historySkinRGB", positions, [&](int32_t p) { appendCells(text, h->g_historySkinRGB[p], appendRGB); });
  text += ',';
  appendKey(text, "historyScreenRGB", positions, [&](int32_t p) { appendRGB(text, h->g_historyScreenRGB[p]); });
  text += ',';
  appendKey(text, "historyBackgroundRGB1", positions, [&](int32_t p) { appendRGB(text, h->g_historyBackgroundRGB1[p]); });
  text += ',';
  appendKey(text, "historyBackgroundRGB2", positions, [&](int32_t p) { appendRGB(text, h->g_historyBackgroundRGB2[p]); });
  text += ',';
  appendKey(text, "historySkinLAB", positions, [&](int32_t p) { appendCells(text, h->g_historySkinLAB[p], appendLab); });
  text += ',';
  appendKey(text, "historyScreenLAB", positions, [&](int32_t p) { appendLab(text, h->g_historyScreenLAB[p]); });
  text += ',';
  appendKey(text, "historyBackgroundLAB1", positions, [&](int32_t p) { appendLab(text, h->g_historyBackgroundLAB1[p]); });
  text += ',';
  appendKey(text, "historyBackgroundLAB2", positions, [&](int32_t p) { appendLab(text, h->g_historyBackgroundLAB2[p]); });
  text += '}';

  // Allocated with mMalloc, so the caller releases it with mFree.
  char* copy = static_cast<char*>(mMalloc(text.size() + 1, 0));
  if (copy == nullptr) {
    LDT_LOGE("no memory for the colour history");
    return nullptr;
  }
  std::memcpy(copy, text.data(), text.size());
  return copy;
}
