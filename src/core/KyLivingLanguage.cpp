/*
 * Translates the library's fixed Chinese texts into English and converts between language codes
 * and KyLivingLanguage. A text is looked up first as a whole in kWholeTexts, then by the known
 * prefixes in kPrefixTexts. Anything unmatched is returned unchanged, so a text missing from both
 * tables still shows, in Chinese.
 */
#include <kylivingdetection/KyLivingLanguage.h>

#include <array>
#include <cctype>
#include <utility>

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Whole texts: screen texts, detector prompts and result messages.
constexpr std::array kWholeTexts{
    // The screen.
    Entry{"正在初始化...", "Initialising..."},
    Entry{"退出", "Exit"},
    Entry{"更换环境后点我继续", "Change the setting, then tap to go on"},
    Entry{"请稍后", "Please wait"},
    Entry{"远近", "Near"},
    Entry{"眨眼", "Blink"},
    Entry{"摇头", "Shake"},
    Entry{"点头", "Nod"},
    Entry{"张嘴", "Mouth"},
    Entry{"炫彩", "Flash"},
    Entry{"不支持的类型", "Unsupported"},
    Entry{"闪光提示", "Flashing lights"},
    Entry{"检测时屏幕将快速变换颜色，每秒约3次。如果您对闪光敏感（例如光敏性癫痫），请不要继续，改用其他方式验证。",
          "The screen will change colour quickly, about 3 times a second. If flashing light affects you "
          "(for example photosensitive epilepsy), do not go on: ask for another way to verify."},
    Entry{"继续", "Continue"},
    // Prompts of the session and the detectors.
    Entry{"未检测到人脸", "No face found"},
    Entry{"请其他人退出检测区域", "Only one person, please"},
    Entry{"人脸数据输入异常", "Face data not usable"},
    Entry{"眨眨眼", "Blink your eyes"},
    Entry{"请眨眼", "Please blink"},
    Entry{"请低头正视屏幕", "Lower your head and face the screen"},
    Entry{"请抬头正视屏幕", "Raise your head and face the screen"},
    Entry{"请正视屏幕", "Please face the screen"},
    Entry{"正视屏幕", "Face the screen"},
    Entry{"完成", "Done"},
    Entry{"请摇头", "Shake your head"},
    Entry{"屏幕即将闪烁，请保持姿势不变", "The screen will flash: hold your pose"},
    Entry{"检测完成", "Check complete"},
    Entry{"检测过程中请保持不动", "Hold still during the check"},
    Entry{"环境光过亮", "The light around you is too bright"},
    Entry{"移动到屏幕中心", "Move to the centre of the screen"},
    Entry{"请靠近屏幕", "Come closer to the screen"},
    Entry{"请远离屏幕", "Move away from the screen"},
    Entry{"重置炫彩活体", "Colour check restarted"},
    Entry{"不要张嘴", "Keep your mouth closed"},
    Entry{"不要闭眼", "Keep your eyes open"},
    Entry{"请保持不动", "Please hold still"},
    Entry{"检测通过", "Check passed"},
    Entry{"请点头", "Nod your head"},
    Entry{"张张嘴", "Open your mouth"},
    // Result messages.
    Entry{"终端检测完成", "Detection complete"},
    Entry{"用户主动退出", "You left the detection"},
    Entry{"执行超时", "Timed out"},
    Entry{"不支持的检测类型", "Unsupported detection type"},
    Entry{"已有检测正在进行", "A detection is already running"},
    Entry{"没有开启摄像头权限", "No permission to use the camera"},
    Entry{"不支持虚拟摄像头", "Virtual cameras are not allowed"},
    Entry{"VerifyMsg加密失败", "The verification message could not be enciphered"},
    Entry{"初始化成功", "Initialised"},
    Entry{"TOKEN解密失败", "The token could not be deciphered"},
    Entry{"TOKEN数据格式不正确", "The token's data is malformed"},
    Entry{"token过期", "The token has expired"},
    Entry{"deviceid验证失败", "The token belongs to another device"},
    Entry{"ECC密钥生成错误", "Key generation failed"},
    Entry{"获取ECC私钥异常", "Key generation failed"},
    Entry{"获取ECC公钥异常", "Key generation failed"},
    Entry{"更新密钥失败", "Key agreement failed"},
    Entry{"JSON数据序列化失败", "The initialisation message could not be written"},
    Entry{"JAES加密失败", "The initialisation message could not be enciphered"},
    Entry{"未包括参数livingType", "The option livingType is missing"},
    Entry{"未包括参数token", "The option token is missing"},
};

// Texts that end in a value ("执行超时:60 s", "不支持的检测类型 7"): the prefix is
// translated, the rest kept.
constexpr std::array kPrefixTexts{
    Entry{"执行超时:", "Timed out: "},
    Entry{"不支持的检测类型 ", "Unsupported detection type "},
    Entry{"不支持此类型: ", "Unsupported type: "},
};

std::string english(std::string_view text) {
  // Linear search with an exact match, so a text with extra spaces or punctuation falls through to
  // the prefix table.
  for (const Entry& entry : kWholeTexts) {
    if (entry.first == text) return std::string(entry.second);
  }
  for (const Entry& entry : kPrefixTexts) {
    // The text must be strictly longer than the prefix, so a value must follow it. "执行超时:60 s"
    // becomes "Timed out: 60 s", while the bare prefix alone is not translated here.
    if (text.size() > entry.first.size() && text.substr(0, entry.first.size()) == entry.first) {
      return std::string(entry.second) + std::string(text.substr(entry.first.size()));
    }
  }
  // No table matched, so the original text is kept.
  return std::string(text);
}

}  // namespace

std::optional<KyLivingLanguage> KyLivingLanguageFromCode(std::string_view code) {
  std::string lower;
  // Each char is cast to unsigned char before tolower, because passing a negative char value is
  // undefined. The lowering makes "EN" and "Zh" match.
  for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only the whole code counts: "en-US" or an empty code gives std::nullopt.
  if (lower == "zh") return KyLivingLanguage::Chinese;
  if (lower == "en") return KyLivingLanguage::English;
  return std::nullopt;
}

const char* KyLivingLanguageCode(KyLivingLanguage language) {
  // Every language other than English maps to "zh".
  return language == KyLivingLanguage::English ? "en" : "zh";
}

std::string KyLivingDisplayText(std::string_view text, KyLivingLanguage language) {
  // The tables hold the Chinese source texts, so Chinese needs no lookup and returns the text as
  // given.
  return language == KyLivingLanguage::English ? english(text) : std::string(text);
}
