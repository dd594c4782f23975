// The session video checks on short synthetic sessions: a three-dimensional face model (or a
// flat or bent print of it) posed through the asked actions and projected by a camera, its
// patches lit by the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include "ColourJudge.h"
#include "VideoChecks.h"

namespace {

struct Point3 {
  double x = 0, y = 0, z = 0;  // inter-ocular distances: x right, y down, z towards the camera
};

using Model = std::array<Point3, 68>;

// A frontal face: eye centres at (+-0.5, 0), the nose tip 0.65 in front of them, the contour
// falling back to 1.0 behind them at the ears.
Model faceModel() {
  Model m;
  for (int k = 0; k <= 16; ++k) {
    const double angle = std::numbers::pi * k / 16, side = std::cos(angle);
    m[k] = {-1.1 * side, 0.15 + 1.55 * std::sin(angle), -0.2 - 0.8 * side * side};
  }
  const double browX[5] = {-0.9, -0.72, -0.52, -0.33, -0.15}, browY[5] = {-0.3, -0.4, -0.43, -0.4, -0.33};
  for (int k = 0; k < 5; ++k) {
    m[17 + k] = {browX[k], browY[k], 0.1};
    m[26 - k] = {-browX[k], browY[k], 0.1};
  }
  for (int k = 0; k < 4; ++k) m[27 + k] = {0, -0.1 + 0.25 * k, 0.2 + 0.15 * k};
  const double nostrilZ[5] = {0.2, 0.35, 0.45, 0.35, 0.2};
  for (int k = 0; k < 5; ++k) m[31 + k] = {-0.3 + 0.15 * k, 0.75, nostrilZ[k]};
  const double eyeX[6] = {-0.75, -0.6, -0.4, -0.25, -0.4, -0.6}, eyeY[6] = {0, -0.08, -0.08, 0, 0.08, 0.08};
  for (int k = 0; k < 6; ++k) {
    m[36 + k] = {eyeX[k], eyeY[k], k == 0 ? -0.1 : 0};
    m[42 + (k < 4 ? 3 - k : 9 - k)] = {-eyeX[k], eyeY[k], k == 0 ? -0.1 : 0};  // mirrored, same order
  }
  const double outerX[12] = {-0.4, -0.25, -0.1, 0, 0.1, 0.25, 0.4, 0.25, 0.1, 0, -0.1, -0.25};
  const double outerY[12] = {1.1, 1.02, 0.98, 1.0, 0.98, 1.02, 1.1, 1.2, 1.24, 1.25, 1.24, 1.2};
  for (int k = 0; k < 12; ++k) m[48 + k] = {outerX[k], outerY[k], 0.35 - 0.2 * std::fabs(outerX[k]) / 0.4};
  const double innerX[8] = {-0.32, -0.1, 0, 0.1, 0.32, 0.1, 0, -0.1};
  const double innerY[8] = {1.1, 1.08, 1.08, 1.08, 1.1, 1.12, 1.12, 1.12};
  for (int k = 0; k < 8; ++k) m[60 + k] = {innerX[k], innerY[k], 0.3 - 0.15 * std::fabs(innerX[k]) / 0.32};
  return m;
}

enum class Surface { Face, FlatPrint, BentPrint, BentPrintAcross };

// What the subject shows at one moment.
struct Pose {
  double yawDegrees = 0, pitchDegrees = 0;
  double scale = 1;         // nearer above 1
  double eyesClosed = 0;    // 0 open .. 1 shut
  double mouthOpen = 0;     // lower lip's drop, inter-ocular distances
  bool chinFollows = true;  // false: a mask's printed chin over a real mouth
};

// The model with its lids, lips and jaw moved.
Model expressed(Model m, const Pose& pose) {
  for (int eye : {36, 42}) {
    for (int upper : {eye + 1, eye + 2}) m[upper].y += 0.075 * pose.eyesClosed;
    for (int lower : {eye + 4, eye + 5}) m[lower].y -= 0.075 * pose.eyesClosed;
  }
  const double d = pose.mouthOpen;
  for (int lower : {55, 56, 57, 58, 59, 65, 66, 67}) m[lower].y += d;
  for (int corner : {48, 54, 60, 64}) m[corner].y += d / 2;
  if (pose.chinFollows) {
    const double jaw[17] = {0, 0, 0, 0.1, 0.3, 0.55, 0.8, 0.95, 1.05, 0.95, 0.8, 0.55, 0.3, 0.1, 0, 0, 0};
    for (int k = 0; k <= 16; ++k) m[k].y += jaw[k] * d;
  }
  return m;
}

// The model as the surface shows it: a print holds the frontal picture on paper, flat or bent
// around an axis of radius 1.2.
Model onSurface(Model m, Surface surface) {
  constexpr double radius = 1.2;
  for (auto& p : m) {
    const double along = surface == Surface::BentPrintAcross ? p.y - 0.5 : p.x;
    const double sideways = radius * std::sin(along / radius), depth = radius * (std::cos(along / radius) - 1);
    switch (surface) {
      case Surface::Face: break;
      case Surface::FlatPrint: p.z = 0; break;
      case Surface::BentPrint: p = {sideways, p.y, depth}; break;
      case Surface::BentPrintAcross: p = {p.x, 0.5 + sideways, depth}; break;
    }
  }
  return m;
}

// Turned about the head's centre behind the eyes and seen by a camera 7 inter-ocular distances
// away (a face at 45 cm), 70 pixels between the eyes.
VideoPoint projected(Point3 p, const Pose& pose) {
  constexpr Point3 centre{0, 0.5, -1.2};
  const double yaw = pose.yawDegrees * std::numbers::pi / 180, pitch = pose.pitchDegrees * std::numbers::pi / 180;
  p = {p.x - centre.x, p.y - centre.y, p.z - centre.z};
  p = {p.x * std::cos(yaw) + p.z * std::sin(yaw), p.y, -p.x * std::sin(yaw) + p.z * std::cos(yaw)};
  p = {p.x, p.y * std::cos(pitch) - p.z * std::sin(pitch), p.y * std::sin(pitch) + p.z * std::cos(pitch)};
  p = {p.x + centre.x, p.y + centre.y, p.z + centre.z};
  const double camera = 7 / pose.scale, perspective = camera / (camera - p.z);
  return {240 + 70 * pose.scale * p.x * perspective, 200 + 70 * pose.scale * p.y * perspective};
}

// The flash of every session here: seven colours of 300 ms from 400 ms.
constexpr const char* kShown = "0126847";
constexpr int64_t kFlashStart = 400, kMarkMs = 300, kFlashEnd = kFlashStart + 7 * kMarkMs;
// Each action after the flash takes a slot of 1.2 s.
constexpr int64_t kFirstSlot = kFlashEnd + 300, kSlotMs = 1200;

// The share of the front's light along a side line: t 0 in the face's middle, 1 at its contour,
// beyond it the room. A head's cheek turns away from the screen towards the contour and takes
// less of its light by the cosine (an ellipsoid 0.9 deep, lit fully from a cosine of 0.8 up).
double headSides(double t) {
  if (t >= 1) return 0;
  const double depth = std::sqrt(1 - t * t) / 0.9, cosine = depth / std::hypot(t, depth);
  return std::clamp(cosine / 0.8, 0.0, 1.0);
}
// A print takes the light evenly up to its edge.
double printSides(double t) { return t < 1 ? 1.0 : 0.0; }
// A mask whose sides curl towards the screen takes more light there.
double curlingSides(double t) { return t < 1 ? 1 + 0.1 * std::clamp((t - 0.6) / 0.4, 0.0, 1.0) : 0.0; }

struct Subject {
  Surface surface = Surface::Face;
  bool chinFollows = true;
  std::string performs;             // the actions done, in order (the flash is none of them)
  std::string litBy = kShown;       // the colours the face takes on at the flash's marks
  double screenLight = 0.12;        // share of the screen's light on the face's front
  double (*sidesLight)(double) = headSides;  // along each side line
  double backgroundLight = 0.05;    // the background's share of the front's
  bool flash = true;                // false: a session without the colour flash
};

Pose poseAt(const Subject& subject, int64_t ms) {
  Pose pose;
  pose.chinFollows = subject.chinFollows;
  const int64_t slot = (ms - kFirstSlot) / kSlotMs;
  if (ms < kFirstSlot || slot >= static_cast<int64_t>(subject.performs.size())) return pose;
  const double u = static_cast<double>(ms - kFirstSlot - slot * kSlotMs) / kSlotMs;
  const double swing = std::sin(2 * std::numbers::pi * u), rise = std::sin(std::numbers::pi * u);
  switch (subject.performs[slot]) {
    case '1': pose.scale = 1 + 0.3 * rise; break;
    case '2': pose.eyesClosed = u > 0.3 && u < 0.5 ? 1 : 0; break;
    case '3': pose.yawDegrees = 25 * swing; break;
    case '4': pose.pitchDegrees = 20 * swing; break;
    case '5': pose.mouthOpen = 0.35 * std::min(1.0, 2 * rise); break;
    case 'r': pose.yawDegrees = 25 * rise; break;  // half a shake: a turn one way and back
  }
  return pose;
}

// The screen's light at `ms` as the surface takes it: the colour of `sequence` at that mark
// (the camera sees it 60 ms late), black outside the flash.
VideoRgb screenAt(const std::string& sequence, int64_t ms) {
  const int64_t mark = (ms - 60 - kFlashStart) / kMarkMs;
  if (ms - 60 < kFlashStart || mark >= static_cast<int64_t>(sequence.size())) return {0, 0, 0};
  const ScreenColour c = screenColourOf(sequence[mark] - '0');
  return {double(c.r), double(c.g), double(c.b)};
}

struct Session {
  SessionVideo video;
  SessionTimeline timeline;
};

Session record(const Subject& subject, int framesPerSecond = 15) {
  Session s;
  s.timeline.token = "token";
  for (size_t m = 0; subject.flash && m < std::string(kShown).size(); ++m) {
    s.timeline.marks.push_back({kFlashStart + static_cast<int64_t>(m) * kMarkMs, kShown[m]});
  }
  s.timeline.flashEndMs = subject.flash ? kFlashEnd : 0;
  s.timeline.sessionEndMs = kFirstSlot + static_cast<int64_t>(subject.performs.size()) * kSlotMs + 300;
  s.video = {480, 480, {}};
  std::mt19937 random(7);
  std::normal_distribution<double> landmarkNoise(0, 0.7), colourNoise(0, 0.4);
  const Model model = faceModel();
  const VideoRgb skin{0.8, 0.6, 0.5}, wall{0.5, 0.5, 0.55}, room{150, 150, 150};
  for (int i = 0;; ++i) {
    VideoFrameFeatures f;
    f.ms = std::llround(i * 1000.0 / framesPerSecond);
    if (f.ms > s.timeline.sessionEndMs + 200) break;
    const Pose pose = poseAt(subject, f.ms);
    const Model shown = onSurface(expressed(model, pose), subject.surface);
    f.face = true;
    for (int k = 0; k < 68; ++k) {
      const VideoPoint p = projected(shown[k], pose);
      f.points[k] = {p.x + landmarkNoise(random), p.y + landmarkNoise(random)};
    }
    VideoRgb face = screenAt(subject.litBy, f.ms), scene = screenAt(kShown, f.ms);
    if (!subject.flash) face = scene = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      const double front = subject.screenLight * face[c];
      f.front[c] = skin[c] * (room[c] + front) + colourNoise(random);
      f.background[c] =
          wall[c] * (room[c] + subject.backgroundLight * subject.screenLight * scene[c]) + colourNoise(random);
    }
    for (auto& line : f.sides) {
      for (int step = 0; step < kSideSteps; ++step) {
        const double t = step * kSideStep, share = subject.sidesLight(t);
        double grey = 0;
        for (int c = 0; c < 3; ++c) {
          const double lit = t < 1 ? skin[c] * (room[c] + share * subject.screenLight * face[c])
                                   : wall[c] * (room[c] + subject.backgroundLight * subject.screenLight * scene[c]);
          grey += lit / 3;
        }
        line[step] = static_cast<float>(grey + colourNoise(random));
      }
    }
    f.change = 2 + std::fabs(colourNoise(random));
    s.video.frames.push_back(f);
  }
  return s;
}

Subject performing(const std::string& actions) { return Subject{.performs = actions}; }

// The asked list with the flash taken out: what a subject does in the slots.
std::string slotsOf(int64_t actions) {
  std::string slots;
  for (char c : std::to_string(actions)) {
    if (c != '6') slots += c;
  }
  return slots;
}

std::string joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const auto& r : reasons) text += r + "\n";
  return text;
}

bool mentions(const std::vector<std::string>& reasons, const std::string& fragment) {
  return joined(reasons).find(fragment) != std::string::npos;
}

Subject with(Subject subject, const std::function<void(Subject&)>& change) {
  change(subject);
  return subject;
}

TEST(VideoChecks, AGenuineSubjectPassesEveryList) {
  for (int64_t actions : {6235, 625, 62, 6145, 6341, 61}) {
    const Session s = record(performing(slotsOf(actions)));
    EXPECT_EQ(joined(judgeSessionVideo(s.video, s.timeline, actions)), "") << actions;
  }
  // Without a flash the colour and relief checks would have nothing to judge: the video is
  // refused for that alone.
  const Session s = record(with(performing("25"), [](Subject& subject) { subject.flash = false; }));
  EXPECT_EQ(joined(judgeSessionVideo(s.video, s.timeline, 25)), "flash: the video carries no colour flash\n");
}

TEST(VideoChecks, AGenuineSubjectPassesAtTenFramesASecond) {
  const Session s = record(performing("235"), 10);
  EXPECT_EQ(joined(judgeSessionVideo(s.video, s.timeline, 6235)), "");
}

void dropFrames(Session& s, const std::function<bool(const VideoFrameFeatures&)>& dropped) {
  std::erase_if(s.video.frames, dropped);
}

void forFrames(Session& s, int64_t from, int64_t to, const std::function<void(VideoFrameFeatures&)>& change) {
  for (auto& f : s.video.frames) {
    if (f.ms >= from && f.ms <= to) change(f);
  }
}

TEST(VideoChecks, ContinuityRefusesAnythingButOneWholeCapture) {
  const struct Case {
    const char* name;
    std::function<void(Session&)> damage;
    const char* reason;  // null: none expected
  } cases[] = {
      {"whole", [](Session&) {}, nullptr},
      {"frames cut", [](Session& s) { dropFrames(s, [](const auto& f) { return f.ms > 4000 && f.ms < 4500; }); },
       "continuity: 0.53 s pass between two frames (frames were cut)"},
      {"still picture", [](Session& s) { forFrames(s, 3000, 4300, [](auto& f) { f.change = 0.01; }); },
       "continuity: the picture stands still for 1.33 s (a still picture)"},
      {"a still moment", [](Session& s) { forFrames(s, 3000, 3800, [](auto& f) { f.change = 0.01; }); }, nullptr},
      {"times repeat", [](Session& s) { s.video.frames[20].ms = s.video.frames[19].ms; },
       "continuity: the frames' times go back or repeat at 1.27 s"},
      {"starts late", [](Session& s) { dropFrames(s, [](const auto& f) { return f.ms < 300; }); }, nullptr},
      {"starts too late", [](Session& s) { dropFrames(s, [](const auto& f) { return f.ms < 500; }); },
       "continuity: the video starts 0.53 s late\ncontinuity: the flash at 0.40 s lies outside the video"},
      {"shorter than the session",
       [](Session& s) { dropFrames(s, [&](const auto& f) { return f.ms > s.timeline.sessionEndMs - 1000; }); },
       "continuity: the video ends 1.03 s before the session passed"},
      {"flash after the video",
       [](Session& s) {
         for (auto& mark : s.timeline.marks) mark.ms += 6000;
         s.timeline.flashEndMs += 6000;
       },
       "continuity: the flash at 6.40 s lies outside the video"},
      {"face mostly missing",
       [](Session& s) {
         for (size_t i = 0; i < s.video.frames.size(); i += 2) s.video.frames[i].face = false;
       },
       "continuity: a face is in only 50% of the frames"},
  };
  for (const auto& c : cases) {
    Session s = record(performing("23"));
    c.damage(s);
    EXPECT_EQ(joined(checkContinuity(s.video, s.timeline)), c.reason ? std::string(c.reason) + "\n" : "") << c.name;
  }
}

TEST(VideoChecks, TheFaceMustTakeOnThisSessionsColoursAloneInTheScene) {
  const struct Case {
    const char* name;
    std::function<void(Subject&)> change;
    const char* reason;
  } cases[] = {
      {"live face", [](Subject&) {}, nullptr},
      {"face ignores the screen", [](Subject& s) { s.litBy = "0000000"; },
       "colour: the face does not follow this session's colours"},
      // Replays of other sessions: every chromatic colour a hue off, then half of them off.
      {"another session's flash", [](Subject& s) { s.litBy = "0125738"; },
       "colour: the face does not follow this session's colours"},
      {"a flash of neighbouring hues", [](Subject& s) { s.litBy = "0127848"; },
       "colour: the face takes on other hues than this session's (another session's flash)"},
      {"whole frame tinted", [](Subject& s) { s.backgroundLight = 1.0; },
       "colour: the background follows the flash as the face does (a tinted picture or a screen)"},
  };
  for (const auto& c : cases) {
    const Session s = record(with(performing("2"), c.change));
    EXPECT_EQ(joined(checkColourFollowing(s.video, s.timeline)), c.reason ? std::string(c.reason) + "\n" : "")
        << c.name;
  }
}

// The sender writes the timeline: only the token's colours at the screen's pace, where the frames
// show them, make a flash.
TEST(VideoChecks, TheFlashKeepsTheScreensPaceWhereTheFramesShowIt) {
  auto moveMarks = [](Session& s, size_t from, int64_t byMs) {
    for (size_t m = from; m < s.timeline.marks.size(); ++m) s.timeline.marks[m].ms += byMs;
    s.timeline.flashEndMs += byMs;
  };
  const char* const pace = "flash: the colours do not change at the screen's pace of one every 300 ms";
  const char* const elsewhere = "flash: the frames show this session's flash elsewhere than its timeline says";
  const struct Case {
    const char* name;
    std::function<void(Session&)> forge;
    const char* reason;
  } cases[] = {
      {"as the device marked it", [](Session&) {}, nullptr},
      {"marked a frame late", [&](Session& s) { moveMarks(s, 0, 100); }, nullptr},
      {"late on a loaded device", [&](Session& s) { moveMarks(s, 3, 120); }, nullptr},
      {"no marks", [](Session& s) { s.timeline.marks.clear(); }, "flash: the video carries no colour flash"},
      {"a colour held a whole colour longer", [&](Session& s) { moveMarks(s, 4, 300); }, pace},
      {"a colour cut short", [&](Session& s) { moveMarks(s, 4, -120); }, pace},
      {"the last colour stretched", [](Session& s) { s.timeline.flashEndMs += 400; }, pace},
      {"laid two colours after the frames' flash", [&](Session& s) { moveMarks(s, 0, 600); }, elsewhere},
      {"laid a colour before the frames' flash", [&](Session& s) { moveMarks(s, 0, -300); }, elsewhere},
  };
  for (const auto& c : cases) {
    Session s = record(performing("23"));
    c.forge(s);
    EXPECT_EQ(joined(checkFlashTimeline(s.video, s.timeline)), c.reason ? std::string(c.reason) + "\n" : "")
        << c.name;
  }
}

TEST(VideoChecks, ParallaxTellsATurningHeadFromATurnedPrint) {
  const struct Case {
    const char* name;
    Surface surface;
    const char* reason;
  } cases[] = {
      {"face", Surface::Face, nullptr},
      {"flat print", Surface::FlatPrint, "parallax: "},
      {"print bent round", Surface::BentPrint, "parallax: "},
      {"print bent over", Surface::BentPrintAcross, "parallax: "},
  };
  for (const auto& c : cases) {
    for (int64_t actions : {63, 64}) {
      const Session s = record(with(performing(slotsOf(actions)), [&](Subject& s) { s.surface = c.surface; }));
      // A print is refused either way: its nose does not swing against the outline, or where it
      // does (bent), the landmarks fit the print's surface.
      const std::string reasons = joined(checkParallax(s.video, actions));
      if (c.reason == nullptr) {
        EXPECT_EQ(reasons, "") << c.name << " " << actions;
      } else {
        EXPECT_EQ(reasons.rfind(c.reason, 0), 0u) << c.name << " " << actions << ": " << reasons;
      }
    }
  }
  const Session still = record(performing("2"));
  EXPECT_EQ(joined(checkParallax(still.video, 634)),
            "parallax: the nose never swings against the face's outline as a turning head's does\n"
            "parallax: the nose never swings against the face's outline as a nodding head's does\n");
}

TEST(VideoChecks, ParallaxSeriesRisesWithAFacesTurnOnly) {
  for (Surface surface : {Surface::Face, Surface::FlatPrint}) {
    Session s = record(with(performing("3"), [&](Subject& subject) { subject.surface = surface; }));
    s.video.frames[3].face = false;
    const std::vector<double> series = parallaxSeries(s.video);
    ASSERT_EQ(series.size(), s.video.frames.size());
    EXPECT_TRUE(std::isnan(series[3]));
    double widest = 0;
    for (double residual : series) widest = std::isnan(residual) ? widest : std::max(widest, residual);
    if (surface == Surface::Face) {
      EXPECT_GT(widest, VideoRule{}.minParallax);
    } else {
      EXPECT_LT(widest, VideoRule{}.minParallax);
    }
  }
}

TEST(VideoChecks, ActionsMustAllBeSeenInTheAskedOrder) {
  const struct Case {
    int64_t asked;
    std::string performed;
    std::function<void(Subject&)> change;
    std::string reasons;
  } cases[] = {
      {6235, "253", [](Subject&) {}, "actions: the actions come in another order than asked\n"},
      {6235, "35", [](Subject&) {}, "actions: no blink is seen\n"},
      {6145, "14", [](Subject&) {}, "actions: no mouth opening is seen\n"},
      {6235, "2r5", [](Subject&) {}, ""},  // a turn to one side and back is a shake
      {63, "4", [](Subject&) {}, "actions: no head shake is seen\n"},
      {64, "3", [](Subject&) {}, "actions: no nod is seen\n"},
      {61, "4", [](Subject&) {}, "actions: no change of distance is seen\n"},
      {626, "2", [](Subject&) {}, "actions: the actions come in another order than asked\n"},
      {62, "2", [](Subject& s) { s.flash = false; }, "actions: no colour flash is seen\n"},
      {625, "25", [](Subject& s) { s.chinFollows = false; },
       "actions: the mouth opens but the chin stays where it was, as a mask's printed chin does\n"},
      {6270, "2", [](Subject&) {}, "actions: 6270 is no action list\n"},
      {0, "2", [](Subject&) {}, "actions: 0 is no action list\n"},
  };
  for (const auto& c : cases) {
    const Session s = record(with(performing(c.performed), c.change));
    EXPECT_EQ(joined(checkActions(s.video, s.timeline, c.asked)), c.reasons) << c.asked << " " << c.performed;
  }
}

TEST(VideoChecks, TheFlashMustLightTheFrontMoreThanTheSides) {
  const struct Case {
    const char* name;
    std::function<void(Subject&)> change;
    const char* reason;
  } cases[] = {
      {"face", [](Subject&) {}, nullptr},
      {"flat print", [](Subject& s) { s.sidesLight = printSides; },
       "relief: the flash lights the face's sides as much as its front, as it does a flat print"},
      {"paper mask curling to the screen", [](Subject& s) { s.sidesLight = curlingSides; },
       "relief: the flash lights the face's sides as much as its front, as it does a flat print"},
      {"face far from the screen", [](Subject& s) { s.screenLight = 0.005; },
       "relief: the flash does not light the face measurably"},
  };
  for (const auto& c : cases) {
    const Session s = record(with(performing("2"), c.change));
    EXPECT_EQ(joined(checkFlashRelief(s.video, s.timeline)), c.reason ? std::string(c.reason) + "\n" : "")
        << c.name;
  }
}

TEST(VideoChecks, TheJudgementGathersTheChecksThatApply) {
  const Session print = record(with(performing("235"), [](Subject& s) {
    s.surface = Surface::FlatPrint;
    s.sidesLight = printSides;
  }));
  const auto reasons = judgeSessionVideo(print.video, print.timeline, 6235);
  EXPECT_TRUE(mentions(reasons, "parallax: ")) << joined(reasons);
  EXPECT_TRUE(mentions(reasons, "relief: ")) << joined(reasons);
  // The same print asked for no turn and recorded without a flash meets neither check.
  const Session plain = record(with(performing("25"), [](Subject& s) {
    s.surface = Surface::FlatPrint;
    s.sidesLight = printSides;
    s.flash = false;
  }));
  EXPECT_EQ(joined(judgeSessionVideo(plain.video, plain.timeline, 25)), "flash: the video carries no colour flash\n");
}

// A measure that could not be taken (NaN, as a fit gone wrong or a hostile decoder may hand one
// over) fails every check that reads it: a comparison with NaN is false whichever way round it is
// written, so a check must ask whether its bar is reached, never whether it is missed.
TEST(VideoChecks, AMeasureThatIsNotANumberFailsEveryCheckThatReadsIt) {
  constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  using Check = std::function<std::vector<std::string>(const Session&, int64_t actions)>;
  const Check continuity = [](const Session& s, int64_t) { return checkContinuity(s.video, s.timeline); };
  const Check flash = [](const Session& s, int64_t) { return checkFlashTimeline(s.video, s.timeline); };
  const Check colour = [](const Session& s, int64_t) { return checkColourFollowing(s.video, s.timeline); };
  const Check parallax = [](const Session& s, int64_t actions) { return checkParallax(s.video, actions); };
  const Check actions = [](const Session& s, int64_t asked) { return checkActions(s.video, s.timeline, asked); };
  const Check relief = [](const Session& s, int64_t) { return checkFlashRelief(s.video, s.timeline); };
  auto everyFrame = [](std::function<void(VideoFrameFeatures&)> poison) {
    return [poison](Session& s) { forFrames(s, 0, s.timeline.sessionEndMs + 1000, poison); };
  };
  const struct Case {
    const char* name;
    int64_t actions;
    std::function<void(Session&)> poison;
    std::vector<Check> refusing;
  } cases[] = {
      {"one frame's picture change", 623, [&](Session& s) { s.video.frames[30].change = kNotANumber; }, {continuity}},
      {"the front patch", 62, everyFrame([&](auto& f) { f.front = {kNotANumber, kNotANumber, kNotANumber}; }),
       {flash, colour}},
      {"the background", 62, everyFrame([&](auto& f) { f.background[1] = kNotANumber; }), {colour}},
      {"the sides", 62, everyFrame([&](auto& f) {
         for (auto& line : f.sides) line.fill(static_cast<float>(kNotANumber));
       }),
       {relief}},
      {"every landmark", 6235, everyFrame([&](auto& f) { f.points.fill({kNotANumber, kNotANumber}); }),
       {actions, parallax}},
      {"a brow landmark", 63, everyFrame([&](auto& f) { f.points[19].y = kNotANumber; }), {parallax}},
      {"a brow landmark at the widest turn", 63,
       [&](Session& s) { forFrames(s, kFirstSlot, kFirstSlot + kSlotMs, [&](auto& f) { f.points[24].x = kNotANumber; }); },
       {parallax}},
      {"the chin", 625, everyFrame([&](auto& f) { f.points[8].y = kNotANumber; }), {actions}},
  };
  for (const auto& c : cases) {
    Session s = record(performing(slotsOf(c.actions)));
    for (const Check& check : c.refusing) ASSERT_EQ(joined(check(s, c.actions)), "") << c.name << ": not genuine";
    c.poison(s);
    for (size_t i = 0; i < c.refusing.size(); ++i) {
      EXPECT_NE(joined(c.refusing[i](s, c.actions)), "") << c.name << ", check " << i + 1 << " passes";
    }
    // However the checks get it, a measure that is not a number never passes the whole judgement.
    EXPECT_NE(joined(judgeSessionVideo(s.video, s.timeline, c.actions)), "") << c.name;
  }
}

}  // namespace
