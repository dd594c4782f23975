// The judgement's parts: the colour history, the evidence images, the session time, and the
// failure slowdown.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <limits>

#include "CloudTestSupport.h"
#include "ColourJudge.h"
#include "FailureLimiter.h"
#include "ImageCheck.h"
#include "Judgement.h"

namespace {

bool mentions(const std::vector<std::string>& reasons, const std::string& fragment) {
  for (const auto& r : reasons) {
    if (r.find(fragment) != std::string::npos) return true;
  }
  return false;
}

// The history with its screen colours changed to `colours`, the skin's reaction left as it was.
std::string withColoursOf(const std::string& history, const std::string& colours) {
  const std::string shown = colourHistory(colours, Reaction::None);
  cJSON* target = cJSON_Parse(history.c_str());
  cJSON* source = cJSON_Parse(shown.c_str());
  for (const char* key : {"historyScreenRGB", "historyScreenLAB"}) {
    cJSON_ReplaceItemInObjectCaseSensitive(target, key, cJSON_Duplicate(cJSON_GetObjectItem(source, key), true));
  }
  char* text = cJSON_PrintUnformatted(target);
  std::string json = text;
  cJSON_free(text);
  cJSON_Delete(target);
  cJSON_Delete(source);
  return json;
}

TEST(ColourJudge, JudgesHowTheSkinReactsToTheScreen) {
  const std::string colours = "012485";
  struct Case {
    const char* name;
    std::string history;
    std::string sessionColours;
    const char* reasonFragment;  // null: no reason expected
  } cases[] = {
      {"live face", colourHistory(colours, Reaction::Live), colours, nullptr},
      {"live face, other sequence", colourHistory("0123678", Reaction::Live), "0123678", nullptr},
      {"whole scene tinted", colourHistory(colours, Reaction::WholeScene), colours, "follows the screen colour at 0 of 3"},
      // A replay of a session whose colours came in another order: red shown where magenta and
      // green where yellow was asked. Red and magenta both pull the skin towards +a.
      {"skin lit by other colours", withColoursOf(colourHistory("012486", Reaction::Live), "012385"), "012385",
       "follows the screen colour at 1 of 3"},
      {"nothing moves", colourHistory(colours, Reaction::None), colours, "does not brighten"},
      {"one entry missing", colourHistory("01248", Reaction::Live), colours, "no 6 entries"},
      {"other colours shown", colourHistory("012486", Reaction::Live), colours, "another colour"},
      {"no reference position", colourHistory("2485", Reaction::Live), "2485", "no black or grey"},
      {"not JSON", "{\"historySkinRGB\":[", colours, "not a JSON object"},
      {"JSON but an array", "[]", colours, "not a JSON object"},
      {"session without colours", colourHistory(colours, Reaction::Live), "", "no valid colour sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reasons = judgeColourHistory(c.history, c.sessionColours);
    if (c.reasonFragment == nullptr) {
      EXPECT_TRUE(reasons.empty()) << reasons.front();
    } else {
      EXPECT_TRUE(mentions(reasons, c.reasonFragment)) << (reasons.empty() ? "no reason" : reasons.front());
    }
  }
}

TEST(ColourJudge, RefusesValuesOutsideAnyColourSpace) {
  std::string history = colourHistory("0124", Reaction::Live);
  auto at = history.find("\"historySkinLAB\":[[[");
  ASSERT_NE(at, std::string::npos);
  history.insert(at + 20, "1e300,");  // a four-number cell
  EXPECT_TRUE(mentions(judgeColourHistory(history, "0124"), "malformed"));
}

// The history's numbers are finite by the time they are compared (the reader refuses anything
// else), so a bar that is not a number stands in for a measure that is not: either way the
// comparison is false, and the check must fail rather than pass.
TEST(ColourJudge, ABarThatIsNotANumberIsNeverReached) {
  constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  const std::string colours = "012485";
  const std::string live = colourHistory(colours, Reaction::Live);
  ASSERT_TRUE(judgeColourHistory(live, colours).empty());
  const struct Case {
    const char* name;
    ColourRule rule;
    const char* reasonFragment;
  } cases[] = {
      {"shift", {.minShift = kNotANumber}, "follows the screen colour at 0 of 3"},
      {"brightening", {.minBrighten = kNotANumber}, "does not brighten"},
      {"following share", {.minFollowingShare = kNotANumber}, "follows the screen colour at 3 of 3"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(mentions(judgeColourHistory(live, colours, c.rule), c.reasonFragment)) << c.name;
  }
}

// The JPEG with the size in its frame header (SOF0) changed: the pixel data stays as it was.
std::vector<uint8_t> announcing(std::vector<uint8_t> jpeg, int width, int height) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height & 0xFF);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width & 0xFF);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no baseline frame header";
  return jpeg;
}

class EvidenceImages : public ::testing::Test {
 protected:
  void SetUp() override {
    portrait = portraitJpeg();
    if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  }
  std::optional<std::vector<uint8_t>> portrait;
};

TEST_F(EvidenceImages, AcceptsOneWholeFrameWithOneFaceOnly) {
  auto truncated = std::vector<uint8_t>(portrait->begin(), portrait->begin() + portrait->size() / 2);
  truncated.insert(truncated.end(), {0xFF, 0xD9});  // ends like a JPEG, data missing
  auto trailing = *portrait;
  trailing.insert(trailing.end(), {0x00, 0x01});
  auto twoFaces = twoPortraitsJpeg();
  ASSERT_TRUE(twoFaces);
  // The first bytes of a JPEG (its header) and the end marker, without the pixels between.
  auto headerOnly = [](std::vector<uint8_t> jpeg) {
    jpeg.resize(std::min<size_t>(jpeg.size(), 700));
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    const char* reasonFragment;
  } cases[] = {
      {"portrait", *portrait, nullptr},
      {"truncated portrait", truncated, "not a complete JPEG"},
      {"bytes after the end marker", trailing, "not a complete JPEG"},
      {"no bytes", {}, "not a complete JPEG"},
      {"PNG-like bytes", {0x89, 'P', 'N', 'G', 0xFF, 0xD9}, "not a complete JPEG"},
      {"small frame", blankJpeg(240, 320), "is 240x320, expected 480x640"},
      // A header that announces a large frame is refused by its size, before any pixel is decoded.
      {"large frame's header alone", headerOnly(blankJpeg(1920, 1080)), "is 1920x1080, expected 480x640"},
      // 201 MB of pixels, were it decoded: the whole image is refused from its frame header.
      {"frame header announcing 8192x8192", announcing(blankJpeg(), 8192, 8192), "is 8192x8192, expected 480x640"},
      {"no face", blankJpeg(), "shows 0 faces"},
      {"two faces", *twoFaces, "shows 2 faces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int shown = 0;
    auto reasons = checkEvidenceImage(c.jpeg, 480, 640, "image 1", [&](const DecodedImage& image) {
      ++shown;
      EXPECT_EQ(image.width * image.height * 3, static_cast<int>(image.rgb.size()));
    });
    if (c.reasonFragment == nullptr) {
      EXPECT_TRUE(reasons.empty()) << reasons.front();
    } else {
      EXPECT_TRUE(mentions(reasons, c.reasonFragment)) << (reasons.empty() ? "no reason" : reasons.front());
    }
    EXPECT_EQ(shown, c.reasonFragment == nullptr ? 1 : 0) << "only an accepted image's pixels are handed on";
  }
}

TEST_F(EvidenceImages, VerdictCombinesTimeHistoryAndImages) {
  CloudSession session;
  session.actions = 26;
  session.colours = "012485";
  session.createdAt = 1000;
  session.expiresAt = 1300;
  VerifyEvidence live{{*portrait}, 1100, colourHistory("012485", Reaction::Live), 1};
  JudgementPolicy policy;

  Verdict pass = judgeEvidence(session, live, policy);
  EXPECT_TRUE(pass.passed);
  EXPECT_EQ(pass.reasons, std::vector<std::string>{"all checks passed"});

  struct Case {
    const char* name;
    int64_t actions;
    VerifyEvidence evidence;
    const char* reasonFragment;
  } cases[] = {
      {"time before the session", 26, {{*portrait}, 1000 - 61, live.history, 1}, "outside the session"},
      {"time after the session", 26, {{*portrait}, 1300 + 61, live.history, 1}, "outside the session"},
      {"no image", 26, {{}, 1100, live.history, 1}, "no image"},
      {"colourful session, empty history", 26, {{*portrait}, 1100, "empty", 1}, "history is empty"},
      {"colourful session, no history", 26, {{*portrait}, 1100, std::nullopt, 1}, "no colour history"},
      {"plain session with a history", 2, {{*portrait}, 1100, live.history, 1}, "history present"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.actions = c.actions;
    Verdict verdict = judgeEvidence(session, c.evidence, policy);
    EXPECT_FALSE(verdict.passed);
    EXPECT_TRUE(mentions(verdict.reasons, c.reasonFragment)) << verdict.reasons.front();
  }
  session.actions = 2;
  EXPECT_TRUE(judgeEvidence(session, {{*portrait}, 1100, "empty", 1}, policy).passed);
}

TEST(FailureLimiter, PausesAfterFiveFailuresInThreeMinutes) {
  FailureLimiter limiter({5, 180, 120});
  for (int i = 0; i < 4; ++i) limiter.recordFailure("device:a", 1000 + i * 30);
  EXPECT_TRUE(limiter.allowed("device:a", 1120));
  limiter.recordFailure("device:a", 1150);  // the fifth within 150 s
  EXPECT_FALSE(limiter.allowed("device:a", 1150));
  EXPECT_FALSE(limiter.allowed("device:a", 1269));
  EXPECT_TRUE(limiter.allowed("device:a", 1270));
  EXPECT_TRUE(limiter.allowed("device:b", 1150)) << "another device is not slowed down";

  FailureLimiter spread({5, 180, 120});
  for (int i = 0; i < 10; ++i) spread.recordFailure("device:c", 1000 + i * 50);  // 4 per window at most
  EXPECT_TRUE(spread.allowed("device:c", 1500));
}

}  // namespace

#include "FormBody.h"

namespace {

TEST(FormBody, KeepsBase64ValuesWhole) {
  using Fields = std::map<std::string, std::string>;
  struct Case {
    const char* body;
    Fields fields;
  } cases[] = {
      {"token=ab/c+d==&verifyMsg=flatbuffer@x%2By==", {{"token", "ab/c+d=="}, {"verifyMsg", "flatbuffer@x+y=="}}},
      {"req=%2B%2b%zz%4", {{"req", "++%zz%4"}}},
      {"a=1&a=2&&=x&b", {{"a", "1"}, {"b", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parseFormBody(c.body), c.fields);
  }
}

}  // namespace
