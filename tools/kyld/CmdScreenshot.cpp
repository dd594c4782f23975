// kyld screenshot: draws the detection screen as a session starts, headless, into a PNG;
// with --show it also opens the screen in a desktop window until that window is closed.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <kylivingdetection/KyDetectionScreenPreview.h>
#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingUIThread.h>
#include <kylivingdetection/KyLivingViewStyle.h>

#include "CommandLine.h"
#include "Commands.h"

namespace {

// The two zero defaults are never accepted, since parseOptions requires both options and
// applyValue rejects zero. The language stays Chinese unless --language is given.
struct ScreenshotOptions {
  int64_t windowSwitchType = 0;
  int32_t livingType = 0;
  std::string out;
  bool show = false;
  KyLivingLanguage language = KyLivingLanguage::Chinese;
};

// from_chars must consume the whole text, so "3" passes but "3x", " 3", "+3" and "" fail. A value
// outside Int's range fails as well.
template <typename Int>
bool parseInt(const char* text, Int& out) {
  const char* end = text + std::strlen(text);
  auto [ptr, error] = std::from_chars(text, end, out);
  return error == std::errc() && ptr == end;
}

// Applies one option that takes a value; false for a bad value.
bool applyValue(ScreenshotOptions& options, std::string_view name, const char* value) {
  // Only 1 and 2 are accepted.
  if (name == "--window-switch-type") {
    return parseInt(value, options.windowSwitchType) && (options.windowSwitchType == 1 || options.windowSwitchType == 2);
  }
  if (name == "--living-type") {
    // The accepted range is 1 to 9999, so "0" and "10000" are refused.
    return parseInt(value, options.livingType) && options.livingType > 0 && options.livingType <= 9999;
  }
  if (name == "--language") {
    const std::optional<KyLivingLanguage> language = KyLivingLanguageFromCode(value);
    if (language) options.language = *language;
    return language.has_value();
  }
  // Any other name reaching this point is --out, because parseOptions refuses every other name
  // before calling this function. An empty path is refused.
  options.out = value;  // --out
  return !options.out.empty();
}

// The options, or why the command line is refused.
std::optional<ScreenshotOptions> parseOptions(KyldArgs args, std::string& refusal) {
  ScreenshotOptions options;
  bool haveType = false, haveLiving = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name == "--show") {
      options.show = true;
      continue;
    }
    // --show is the only option without a value, and every other name outside the four value
    // options is refused.
    if (name != "--window-switch-type" && name != "--living-type" && name != "--out" && name != "--language") {
      refusal = unknownOption(name);
      return std::nullopt;
    }
    // The pre-increment consumes the value, so it is not read as an option name on the next turn.
    // A value option given last, with nothing after it, counts as a bad value.
    if (i + 1 >= args.size() || !applyValue(options, name, args[++i])) {
      refusal = badValue(name);
      return std::nullopt;
    }
    // A repeated option is accepted, and its later value overwrites the earlier one.
    haveType = haveType || name == "--window-switch-type";
    haveLiving = haveLiving || name == "--living-type";
  }
  // Only the first missing option is reported, checked in the order --window-switch-type,
  // --living-type, --out.
  if (!haveType) refusal = missingOption("--window-switch-type");
  else if (!haveLiving) refusal = missingOption("--living-type");
  else if (options.out.empty()) refusal = missingOption("--out");
  return refusal.empty() ? std::optional(options) : std::nullopt;
}

}  // namespace

int kyldScreenshot(KyldArgs args) {
  std::string refusal;
  std::optional<ScreenshotOptions> options = parseOptions(args, refusal);
  if (!options) return refuseCommandLine("screenshot", refusal);
  // The display is checked before anything is drawn, so --show without a display fails without
  // writing the PNG.
  if (options->show && !desktopDisplayAvailable("screenshot")) return 1;
  // The language is set on the shared style before the preview is made, so the screen is drawn in
  // that language.
  KyLivingViewStyle::shareInstance()->setLanguage(options->language);
  auto stage = KyDetectionScreenPreview::make(options->windowSwitchType, options->livingType);
  if (!stage->writePNG(options->out)) {
    std::fprintf(stderr, "kyld screenshot: cannot write %s\n", options->out.c_str());
    return 1;
  }
  // On success the PNG's path is printed to standard output.
  std::printf("%s\n", options->out.c_str());
  if (!options->show) return 0;
  std::string error;
  if (!stage->showInDesktopWindow(error)) {
    std::fprintf(stderr, "kyld screenshot: %s\n", error.c_str());
    return 1;
  }
  // The command exits with status 0 once run returns.
  KyLivingUIThread::run();
  return 0;
}
