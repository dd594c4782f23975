// The metrics' names for the checks: every reason the cloud writes maps to its check, the names
// are one fixed list, and the metrics count under them only, whatever the reasons say.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CloudMetrics.h"
#include "VerdictCheckNames.h"

namespace {

// Most reasons map by their prefix. The "actions:" reasons are split by the missing action into
// distance, blink, shake, nod, mouth or flash; the rest fall under "actions". The unprefixed
// message reasons map to the message-* groups, and "video:" is split into awaited and unreadable.
TEST(VerdictCheckNames, EveryReasonTheCloudWritesHasItsCheck) {
  const struct Case {
    const char* reason;
    const char* check;
  } cases[] = {
      {"continuity: 0.53 s pass between two frames (frames were cut)", "continuity"},
      {"continuity: a face is in only 50% of the frames", "continuity"},
      {"continuity: a frame's change from the one before could not be measured", "continuity"},
      {"flash: the video carries no colour flash", "flash"},
      {"flash: the colours do not change at the screen's pace of one every 300 ms", "flash"},
      {"flash: the frames show this session's flash nowhere", "flash"},
      {"colour: the face does not follow this session's colours", "colour"},
      {"colour: the background follows the flash as the face does (a tinted picture or a screen)", "colour"},
      {"parallax: the landmarks move as a flat or bent print's do", "parallax"},
      {"parallax: the nose never swings against the face's outline as a nodding head's does", "parallax"},
      {"actions: no change of distance is seen", "distance"},
      {"actions: no blink is seen", "blink"},
      {"actions: no head shake is seen", "shake"},
      {"actions: no nod is seen", "nod"},
      {"actions: no mouth opening is seen", "mouth"},
      {"actions: the mouth opens but the chin stays where it was, as a mask's printed chin does", "mouth"},
      {"actions: the chin's movement with the open mouth could not be measured", "mouth"},
      {"actions: no colour flash is seen", "flash"},
      {"actions: the actions come in another order than asked", "actions"},
      {"actions: 6270 is no action list", "actions"},
      {"relief: the flash does not light the face measurably", "relief"},
      {"images: best face image 2 is no frame of the session video", "images"},
      {"images: the best face images were not kept for the video", "images"},
      {"video: the session video has not arrived", "video-awaited"},
      {"video: the video breaks off", "video-unreadable"},
      {"video: the timeline is not sealed with this session's key", "video-unreadable"},
      {"currentTime lies outside the session", "message-time"},
      {"the message holds no image", "message-images"},
      {"image 3 is 640x480, expected 480x640", "message-images"},
      {"image 1 shows 2 faces, expected exactly one", "message-images"},
      {"image 12 is not a complete JPEG", "message-images"},
      {"the message holds no colour history", "message-colour"},
      {"colour history is empty although the session had a colourful action", "message-colour"},
      {"colour history entry 4 is malformed", "message-colour"},
      {"colour sequence has no black or grey reference position", "message-colour"},
      {"session has no valid colour sequence", "message-colour"},
      {"skin does not brighten when the screen turns from black to white", "message-colour"},
      {"skin colour follows the screen colour at 1 of 3 colours", "message-colour"},
      {"source: the camera is a virtual one: a loopback driver: a program writes its frames", "source"},
      {"source: the message does not say where its frames came from", "source"},
      {"all checks passed", "passed"},
      {"", "other"},
      {"video file /tmp/kyld-cloud-video-AbC123: reading failed", "other"},
  };
  // Each failing case prints its reason beside the expected check.
  for (const auto& c : cases) EXPECT_EQ(verdictCheckOf(c.reason), c.check) << c.reason;
}

TEST(VerdictCheckNames, TheNamesAreOneListOfDistinctLabels) {
  const auto names = verdictCheckNames();
  const std::set<std::string_view> distinct(names.begin(), names.end());
  // Comparing the set's size with the list's size catches any repeated name.
  EXPECT_EQ(distinct.size(), names.size());
  for (std::string_view name : names) {
    // Safe as a label value as it stands: lower-case words and hyphens.
    EXPECT_TRUE(!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || c == '-';
    })) << name;
  }
  // Whatever check an unknown reason falls to, it must itself be one of the listed names.
  EXPECT_TRUE(distinct.contains(verdictCheckOf("anything at all")));
}

// Many distinct reasons, as a sender can make the cloud write, give no more series than checks.
TEST(VerdictCheckNames, TheMetricsCountVerdictsByCheckOnly) {
  // The 50 failing verdicts carry 150 distinct reasons, numbers and paths included, and the output
  // must hold only one series per verdict and check.
  CloudMetrics metrics;
  for (int i = 1; i <= 50; ++i) {
    metrics.countVerdict(false, {"image " + std::to_string(i) + " is " + std::to_string(i) + "x7, expected 480x640",
                                 "image " + std::to_string(i + 1) + " is not a complete JPEG",
                                 "video: the video breaks off: /tmp/kyld-cloud-video-" + std::to_string(i)});
  }
  metrics.countVerdict(true, {"all checks passed"});
  const std::string text = metrics.render(0);
  // Each verdict has two reasons that map to message-images, yet the count is 50, not 100: a
  // verdict counts each of its checks once.
  EXPECT_NE(text.find("kyld_cloud_verdicts_total{verdict=\"fail\",check=\"message-images\"} 50\n"), std::string::npos)
      << text;
  // The reason has text after "breaks off", yet still maps to video-unreadable. Only its start
  // decides the check.
  EXPECT_NE(text.find("kyld_cloud_verdicts_total{verdict=\"fail\",check=\"video-unreadable\"} 50\n"), std::string::npos);
  EXPECT_NE(text.find("kyld_cloud_verdicts_total{verdict=\"pass\",check=\"passed\"} 1\n"), std::string::npos);
  // No path or reason text may leak into the rendered metrics.
  EXPECT_EQ(text.find("/tmp"), std::string::npos);
  EXPECT_EQ(text.find("image "), std::string::npos);
}

}  // namespace
