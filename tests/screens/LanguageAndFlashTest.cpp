// The screen for the people in front of it: its texts in either language, the notice before
// the colour flash, and texts and icons that stay legible over every flash colour.
#include <gtest/gtest.h>

#include <kylivingdetection/KyLivingDetectResult.h>
#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KyDetectionScreen.h"
#include "KyDetectionScreenStage.h"
#include "ScreenTestSupport.h"
#include "platform/ui/KyNavigationController.h"
#include "platform/ui/KyRenderer.h"
#include "view/KyCameraMaskView.h"
#include "view/KyContrast.h"
#include "view/KyFlashNoticeView.h"
#include "view/LivingTypeCollection.h"

namespace {

// Sets the shared style's language for one test and gives Chinese back afterwards.
class WithLanguage {
 public:
  explicit WithLanguage(KyLivingLanguage language) { KyLivingViewStyle::shareInstance()->setLanguage(language); }
  ~WithLanguage() { KyLivingViewStyle::shareInstance()->setLanguage(KyLivingLanguage::Chinese); }
};

struct LanguageCase {
  KyLivingLanguage language;
  const char* initialTitle;
  const char* exitText;
  std::vector<std::string> actionTitles;  // 6235
  const char* prompt;                     // what the detectors write: "请摇头"
  const char* shownPrompt;
  const char* continueText;
};

const LanguageCase kLanguages[] = {
    {KyLivingLanguage::Chinese, "正在初始化...", "退出", {"炫彩", "眨眼", "摇头", "张嘴"}, "请摇头", "请摇头",
     "更换环境后点我继续"},
    {KyLivingLanguage::English, "Initialising...", "Exit", {"Flash", "Blink", "Shake", "Mouth"}, "请摇头",
     "Shake your head", "Change the setting, then tap to go on"},
};

std::shared_ptr<KyLabel> labelIn(const std::shared_ptr<KyView>& view) {
  for (const auto& sub : view->subviews()) {
    if (auto label = std::dynamic_pointer_cast<KyLabel>(sub)) return label;
  }
  return nullptr;
}

TEST(ScreenLanguage, EveryTextOfTheScreenFollowsTheViewStyle) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(KyLivingLanguageCode(c.language));
    WithLanguage language(c.language);
    auto screen = KyDetectionScreen::build(2, 0, {});
    screen->showActions(6235);
    drainUI();
    EXPECT_EQ(screen->titleLabel()->text(), c.initialTitle);
    ASSERT_NE(labelIn(screen->exitButton()), nullptr);
    EXPECT_EQ(labelIn(screen->exitButton())->text(), c.exitText);
    const auto& cells = screen->livingTypeCollectionView()->livingTypeViewArray();
    ASSERT_EQ(cells.size(), c.actionTitles.size());
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->promtTitle()->text(), c.actionTitles[i]);
    ASSERT_NE(labelIn(screen->cameraMaskView()), nullptr);
    EXPECT_EQ(labelIn(screen->cameraMaskView())->text(), c.continueText);
    screen->setTitle(c.prompt);
    EXPECT_EQ(screen->titleLabel()->text(), c.shownPrompt);
    screen->setTitle(c.prompt);  // unchanged: nothing to do
    EXPECT_EQ(screen->titleLabel()->text(), c.shownPrompt);
  }
}

// Result messages stay what callers compare; only their display text changes.
TEST(ScreenLanguage, ResultMessagesKeepTheirTextAndHaveADisplayTextInEachLanguage) {
  const struct {
    int32_t code;
    const char* msg;
    const char* english;
  } cases[] = {
      {KLD_SUCCESS, "终端检测完成", "Detection complete"},
      {KLD_CANCEL, "用户主动退出", "You left the detection"},
      {KLD_TIMEOUT, "执行超时:120 s", "Timed out: 120 s"},
      {KLD_UNSUPPORT, "不支持的检测类型 7", "Unsupported detection type 7"},
      {KLD_PARAME_ERROR, "TOKEN数据格式不正确", "The token's data is malformed"},
      {KLD_EXCEPTION, "已有检测正在进行", "A detection is already running"},
      {KLD_PERMISSION, "没有开启摄像头权限", "No permission to use the camera"},
      {KLD_VIRTUAL_CAMERA, "不支持虚拟摄像头", "Virtual cameras are not allowed"},
      {KLD_FAILED, "a host's own text", "a host's own text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    KyLivingDetectResult result;
    result.setCode(c.code);
    result.setMsg(c.msg);
    EXPECT_EQ(result.displayMsg(KyLivingLanguage::Chinese), c.msg);
    EXPECT_EQ(result.displayMsg(KyLivingLanguage::English), c.english);
    {
      WithLanguage language(KyLivingLanguage::English);
      EXPECT_EQ(result.displayMsg(), c.english);
    }
    EXPECT_EQ(result.displayMsg(), c.msg);
    EXPECT_EQ(result.msg(), c.msg);
  }
  EXPECT_EQ(KyLivingLanguageFromCode("EN"), KyLivingLanguage::English);
  EXPECT_EQ(KyLivingLanguageFromCode("zh"), KyLivingLanguage::Chinese);
  EXPECT_EQ(KyLivingLanguageFromCode("fr"), std::nullopt);
}

// Every text the detectors, the session and the screen put on the title line has an English
// text with no Chinese left in it.
TEST(ScreenLanguage, EveryPromptHasAnEnglishText) {
  const char* prompts[] = {
      "正在初始化...", "未检测到人脸", "请其他人退出检测区域", "人脸数据输入异常", "眨眨眼", "请低头正视屏幕",
      "请抬头正视屏幕", "请正视屏幕", "正视屏幕", "完成", "请摇头", "屏幕即将闪烁，请保持姿势不变", "检测完成",
      "检测过程中请保持不动", "环境光过亮", "移动到屏幕中心", "请靠近屏幕", "请远离屏幕", "重置炫彩活体", "不要张嘴",
      "不要闭眼", "请保持不动", "检测通过", "请点头", "张张嘴", "终端检测完成", "请稍后", "不支持此类型: 9",
  };
  for (const char* prompt : prompts) {
    const std::string english = KyLivingDisplayText(prompt, KyLivingLanguage::English);
    EXPECT_FALSE(english.empty()) << prompt;
    const bool allAscii = std::all_of(english.begin(), english.end(), [](char ch) { return (ch & 0x80) == 0; });
    EXPECT_TRUE(allAscii) << prompt << " -> " << english;
    EXPECT_EQ(KyLivingDisplayText(prompt, KyLivingLanguage::Chinese), prompt);
  }
}

// ---- The notice before the colour flash ----

TEST(FlashNotice, AcceptsOnceByItsButtonByEnterOrSpaceOrWhenItsCountdownEnds) {
  enum class Way { Button, Enter, Space, Countdown };
  for (Way way : {Way::Button, Way::Enter, Way::Space, Way::Countdown}) {
    SCOPED_TRACE(static_cast<int>(way));
    int accepted = 0;
    auto screen = KyDetectionScreen::build(2, 0, {});
    screen->showPhotosensitivityNotice(way == Way::Countdown ? 1 : 30, [&] { ++accepted; });
    const auto& notice = screen->flashNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    // Everything below the exit button lies under it; the exit button stays reachable.
    EXPECT_EQ(notice->frame().y, screen->titleLabel()->frame().y);
    const KyRect button = notice->button()->frame();
    const KyRect area = notice->frame();
    if (way == Way::Button) screen->rootView()->sendTap({area.x + button.x + 5, area.y + button.y + 5});
    if (way == Way::Enter) screen->rootView()->sendKey(KyKey::Enter);
    if (way == Way::Space) screen->rootView()->sendKey(KyKey::Space);
    if (way == Way::Countdown) {
      ASSERT_TRUE(runUIUntil([&] { return accepted > 0; }));
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(notice->isHidden());
    screen->rootView()->sendKey(KyKey::Enter);  // once only
    EXPECT_EQ(accepted, 1);
  }
}

TEST(FlashNotice, EscapeStillLeavesWhileTheNoticeIsShown) {
  int exits = 0, accepted = 0;
  auto screen = KyDetectionScreen::build(2, 0, {[&] { ++exits; }, nullptr});
  screen->showPhotosensitivityNotice(30, [&] { ++accepted; });
  screen->rootView()->sendTap({50, 64});
  screen->rootView()->sendKey(KyKey::Escape);
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(accepted, 0);
}

// ---- Keys ----

// Escape leaves the screen however it was shown: the exit button of a presented screen, the
// back button of a pushed one.
TEST(ScreenKeys, EscapeLeavesAPresentedOrAPushedScreen) {
  int exits = 0;
  auto presented = KyDetectionScreenStage::make(2, 25, {[&] { ++exits; }, nullptr});
  EXPECT_TRUE(presented->window()->sendKey(KyKey::Escape));
  EXPECT_EQ(exits, 1);

  auto pushed = KyDetectionScreenStage::make(1, 25);
  auto navigation = pushed->controller()->navigationController();
  ASSERT_NE(navigation, nullptr);
  ASSERT_EQ(navigation->topViewController(), pushed->controller());
  EXPECT_TRUE(pushed->window()->sendKey(KyKey::Escape));
  drainUI();
  EXPECT_NE(navigation->topViewController(), pushed->controller());
  // Nothing left to go back to: the key is not taken.
  EXPECT_FALSE(pushed->window()->sendKey(KyKey::Escape));
}

// ---- Legibility over the flash colours ----

struct FlashColour {
  const char* name;
  int r, g, b;
};

// The colourful detector's nine colours.
const FlashColour kFlashColours[] = {
    {"black", 0, 0, 0},     {"grey", 118, 118, 118}, {"white", 255, 255, 255},
    {"magenta", 255, 0, 255}, {"red", 255, 0, 0},     {"yellow", 255, 255, 0},
    {"green", 0, 255, 0},   {"cyan", 0, 255, 255},   {"blue", 0, 0, 255},
};

KyColor colourOf(const Rgba8& p) { return {p.r / 255.f, p.g / 255.f, p.b / 255.f, 1}; }

struct Measured {
  double best = 1;       // the highest ratio of any pixel of the element against the flash colour
  int legible = 0;       // pixels at 4.5:1 or more
  Rgba8 ink{0, 0, 0, 0};  // the pixel of the highest ratio
};

// Rendered pixels of one element against the flash colour behind it. The frame is in the
// window's coordinates; cut sets an area inside it that belongs to something else.
Measured measure(const KyUIImage& image, KyRect frame, KyColor flash) {
  Measured m;
  for (int y = static_cast<int>(frame.y); y < static_cast<int>(frame.y + frame.height); ++y) {
    for (int x = static_cast<int>(frame.x); x < static_cast<int>(frame.x + frame.width); ++x) {
      const Rgba8 p = pixelAt(image, x, y);
      const double ratio = KyContrastRatio(colourOf(p), flash);
      if (ratio >= 4.5) ++m.legible;
      if (ratio > m.best) {
        m.best = ratio;
        m.ink = p;
      }
    }
  }
  return m;
}

KyRect inWindow(const std::shared_ptr<KyView>& view) {
  KyRect f = view->frame();
  for (auto parent = view->superview(); parent; parent = parent->superview()) {
    f.x += parent->frame().x - parent->bounds().x;
    f.y += parent->frame().y - parent->bounds().y;
  }
  return f;
}

class FlashLegibility : public ::testing::TestWithParam<FlashColour> {};

// Every text and icon drawn over the flash colour: the prompt, the exit button's icon and
// label, each action's icon and title. Each must be drawn in ink of 4.5:1 or more against the
// colour behind it, with enough such pixels to be a glyph or an icon, not an edge.
TEST_P(FlashLegibility, TextsAndIconsStandOutAtLeastFourAndAHalfToOne) {
  const FlashColour c = GetParam();
  const KyColor flash{c.r / 255.f, c.g / 255.f, c.b / 255.f, 1};
  auto stage = KyDetectionScreenStage::make(2, 6235);
  auto screen = stage->screen();
  screen->setTitle("检测过程中请保持不动");
  screen->showFlashColor(flash);
  drainUI();
  const auto image = KyRenderer::snapshot(*stage->window()->layer());

  struct Element {
    std::string name;
    KyRect frame;
  };
  std::vector<Element> elements{{"prompt", inWindow(screen->titleLabel())}};
  for (const auto& sub : screen->exitButton()->subviews()) {
    elements.push_back({std::dynamic_pointer_cast<KyLabel>(sub) ? "exit label" : "exit icon", inWindow(sub)});
  }
  int index = 0;
  for (const auto& cell : screen->livingTypeCollectionView()->livingTypeViewArray()) {
    elements.push_back({"action " + std::to_string(index) + " icon", inWindow(cell->imageView())});
    elements.push_back({"action " + std::to_string(index++) + " title", inWindow(cell->promtTitle())});
  }
  // Something of each element's area must show the flash colour itself: it is what lies behind.
  const Rgba8 behind = pixelAt(*image, 360, 780);
  EXPECT_EQ(colourOf(behind), flash);
  for (const Element& e : elements) {
    const Measured m = measure(*image, e.frame, flash);
    std::printf("contrast | %-8s | %-15s | ink #%02X%02X%02X | %5.2f:1 | %d pixels at 4.5:1 or more\n", c.name,
                e.name.c_str(), m.ink.r, m.ink.g, m.ink.b, m.best, m.legible);
    EXPECT_GE(m.best, 4.5) << e.name;
    EXPECT_GE(m.legible, 20) << e.name;
  }
  screen->restoreAfterColorFlash(0.5);
}

INSTANTIATE_TEST_SUITE_P(NineColours, FlashLegibility, ::testing::ValuesIn(kFlashColours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashLegibility, RestoreGivesBackTheOwnColoursOfTextsAndIcons) {
  const KyLivingViewStyle* style = KyLivingViewStyle::shareInstance();
  auto screen = KyDetectionScreen::build(2, 0, {});
  screen->showActions(25);
  drainUI();
  const auto& cells = screen->livingTypeCollectionView()->livingTypeViewArray();
  screen->showFlashColor({1, 1, 0, 1});
  EXPECT_EQ(labelIn(screen->exitButton())->textColor(), (KyColor{0, 0, 0, 1}));
  EXPECT_EQ(cells[1]->promtTitle()->textColor(), (KyColor{0, 0, 0, 1}));
  EXPECT_TRUE(cells[0]->imageView()->layer()->contentsTint().has_value());
  screen->restoreAfterColorFlash(0.5);
  EXPECT_EQ(labelIn(screen->exitButton())->textColor(), style->getExitLabelColor());
  EXPECT_EQ(cells[0]->promtTitle()->textColor(), style->getLdtLabelProcessColor());
  EXPECT_EQ(cells[1]->promtTitle()->textColor(), style->getLdtLabelNormalColor());
  EXPECT_FALSE(cells[0]->imageView()->layer()->contentsTint().has_value());
  EXPECT_EQ(screen->titleLabel()->textColor(), style->getTextColor());
}

}  // namespace
