// The language of what the people in front of the screen read: the detection screen's texts
// and the tools' progress lines. Result codes and a result's msg never change with it (hosts
// compare them); displayText gives a library text in the chosen language for showing.
//
// Threads. Every function may be called from any thread; none keeps state.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyLivingExport.h>

#include <optional>
#include <string>
#include <string_view>

enum class KyLivingLanguage {
  Chinese,  // the default: the library's own texts, unchanged
  English,
};

// "zh" or "en" (any case) to a language; anything else gives none.
KYLD_API std::optional<KyLivingLanguage> KyLivingLanguageFromCode(std::string_view code);
// "zh" or "en".
KYLD_API const char* KyLivingLanguageCode(KyLivingLanguage language);

// A library text (a prompt, a label, or a result's msg such as "用户主动退出" or "执行超时:60 s")
// in `language`. Chinese returns the text unchanged; a text the library does not know (a
// host's own, an empty one) is returned unchanged in every language.
KYLD_API std::string KyLivingDisplayText(std::string_view text, KyLivingLanguage language);
