// The detection screen drawn headless, compared with the reference drawings in
// tests/data/screens. KYLD_UPDATE_GOLDENS=1 rewrites the references instead.
#include <gtest/gtest.h>

#include <cairo.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KyDetectionScreenStage.h"
#include "KyLoopProgressView.h"
#include "ScreenTestSupport.h"
#include "platform/ui/KyRenderer.h"
#include "utils/ImageUtil.h"
#include "view/UIMaskView.h"

namespace {

// One drawing to compare; name is both the reference file name and the test's name.
struct GoldenCase {
  const char* name;
  // windowSwitchType and livingType are passed unchanged to KyDetectionScreenStage::make.
  int64_t windowSwitchType;
  int32_t livingType;
  bool underWay;  // the first action passed and the second is half done
  KyLivingLanguage language = KyLivingLanguage::Chinese;
  const char* flash = nullptr;  // a flash colour ("#RRGGBB") shown, with the prompt of the flash
  bool notice = false;          // the notice before the colour flash, 10 s to go
};

// Share of pixels whose channels differ by more than `tolerance`.
double differingShare(const KyUIImage& a, const KyUIImage& b, int tolerance) {
  const int w = static_cast<int>(a.size().width), h = static_cast<int>(a.size().height);
  size_t differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba8 p = pixelAt(a, x, y), q = pixelAt(b, x, y);
      const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
      if (d > tolerance) ++differing;
    }
  }
  // The result is a share between 0 and 1.
  return static_cast<double>(differing) / (w * h);
}

// Moves the screen to the next action with progress at 60 and waits until the progress animation
// stops, so the snapshot never catches it mid-animation.
void advanceSession(KyDetectionScreen& screen) {
  screen.setTitle("请眨眼");
  screen.nextLivingType();
  screen.showFaceOutline(false);
  screen.updateProcess(60);
  ASSERT_TRUE(runUIUntil([&] { return !screen.progressView()->isAnimating(); }));
  drainUI();
}

class DetectionScreenGolden : public ::testing::TestWithParam<GoldenCase> {};

// As during a real flash: the face is steady, so its outline is hidden.
void showFlash(KyDetectionScreen& screen, const char* colour) {
  screen.setTitle("检测过程中请保持不动");
  screen.showFaceOutline(false);
  screen.updateProcess(36);
  // Progress 36 must finish animating before the flash colour is set, so the drawing shows both
  // settled.
  ASSERT_TRUE(runUIUntil([&] { return !screen.progressView()->isAnimating(); }));
  screen.showFlashColor(ImageUtil::colorWithColorString(colour));
  drainUI();
}

TEST_P(DetectionScreenGolden, MatchesTheReferenceDrawing) {
  const GoldenCase& c = GetParam();
  // The language is set only while the stage is made and then put back to Chinese, so every case
  // starts from the same default; the English references expect the screen to keep the language it
  // was made with.
  KyLivingViewStyle::shareInstance()->setLanguage(c.language);
  auto stage = KyDetectionScreenStage::make(c.windowSwitchType, c.livingType);
  KyLivingViewStyle::shareInstance()->setLanguage(KyLivingLanguage::Chinese);
  if (c.underWay) advanceSession(*stage->screen());
  if (c.flash) showFlash(*stage->screen(), c.flash);
  if (c.notice) stage->screen()->showPhotosensitivityNotice(10, [] {});
  // Taken after all steps and drained UI work, so it shows the settled screen.
  auto actual = KyRenderer::snapshot(*stage->window()->layer());

  const std::string reference = std::string(KYLD_SOURCE_DIR) + "/tests/data/screens/" + c.name + ".png";
  // Only the variable's presence is checked; the reference is then rewritten and the case skipped
  // instead of compared.
  if (std::getenv("KYLD_UPDATE_GOLDENS")) {
    ASSERT_EQ(cairo_surface_write_to_png(actual->surface(), reference.c_str()), CAIRO_STATUS_SUCCESS);
    GTEST_SKIP() << "rewrote " << reference;
  }
  auto expected = KyUIImage::imageWithContentsOfFile(reference);
  ASSERT_NE(expected, nullptr) << reference;
  ASSERT_EQ(actual->size(), expected->size());
  // A channel may differ by up to 24, and up to 0.2 % of pixels may exceed that: on 100 000
  // pixels, 200 differing pixels still pass, 201 fail.
  const double share = differingShare(*actual, *expected, 24);
  if (share > 0.002) {
    // The actual drawing goes to the build directory so it can be inspected or copied over the
    // reference.
    const std::string dump = std::string(KYLD_BINARY_DIR) + "/" + c.name + ".actual.png";
    cairo_surface_write_to_png(actual->surface(), dump.c_str());
    ADD_FAILURE() << share * 100 << "% of the pixels differ; drawing written to " << dump;
  }
}

// The case name becomes the test's name, so a failure names its reference file.
INSTANTIATE_TEST_SUITE_P(Screens, DetectionScreenGolden,
                         ::testing::Values(GoldenCase{"presented_6235", 2, 6235, false},
                                           GoldenCase{"pushed_25", 1, 25, false},
                                           GoldenCase{"presented_6235_under_way", 2, 6235, true},
                                           GoldenCase{"presented_6235_en", 2, 6235, false, KyLivingLanguage::English},
                                           GoldenCase{"pushed_25_en", 1, 25, false, KyLivingLanguage::English},
                                           GoldenCase{"presented_6235_under_way_en", 2, 6235, true,
                                                      KyLivingLanguage::English},
                                           GoldenCase{"notice_6235", 2, 6235, false, KyLivingLanguage::Chinese,
                                                      nullptr, true},
                                           GoldenCase{"notice_6235_en", 2, 6235, false, KyLivingLanguage::English,
                                                      nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The screen during each of the nine flash colours, in both languages.
INSTANTIATE_TEST_SUITE_P(
    Flash, DetectionScreenGolden,
    ::testing::Values(GoldenCase{"flash_black", 2, 6235, false, KyLivingLanguage::Chinese, "#000000"},
                      GoldenCase{"flash_grey", 2, 6235, false, KyLivingLanguage::Chinese, "#767676"},
                      GoldenCase{"flash_white", 2, 6235, false, KyLivingLanguage::Chinese, "#FFFFFF"},
                      GoldenCase{"flash_magenta", 2, 6235, false, KyLivingLanguage::Chinese, "#FF00FF"},
                      GoldenCase{"flash_red", 2, 6235, false, KyLivingLanguage::Chinese, "#FF0000"},
                      GoldenCase{"flash_yellow", 2, 6235, false, KyLivingLanguage::English, "#FFFF00"},
                      GoldenCase{"flash_green", 2, 6235, false, KyLivingLanguage::English, "#00FF00"},
                      GoldenCase{"flash_cyan", 2, 6235, false, KyLivingLanguage::English, "#00FFFF"},
                      GoldenCase{"flash_blue", 2, 6235, false, KyLivingLanguage::English, "#0000FF"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
