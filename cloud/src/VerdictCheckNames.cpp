#include "VerdictCheckNames.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 21> kNames = {
    "continuity", "flash",          "colour",        "parallax",       "actions",
    "distance",   "blink",          "shake",         "nod",            "mouth",
    "relief",     "images",         "video-unreadable", "video-awaited", "message-time",
    "message-images", "message-colour", "source",     "capture",        "passed",         "other"};

struct Start {
  std::string_view text;  // how the reason starts
  std::string_view check;
};

// The reasons' beginnings as the checks write them, the more particular before the general.
constexpr Start kStarts[] = {
    // Video: each check names itself; the actions check also names the action it missed.
    {"actions: no change of distance", "distance"},
    {"actions: no blink", "blink"},
    {"actions: no head shake", "shake"},
    {"actions: no nod", "nod"},
    {"actions: no mouth opening", "mouth"},
    {"actions: the mouth opens", "mouth"},
    {"actions: the chin", "mouth"},
    {"actions: no colour flash", "flash"},
    {"actions: ", "actions"},
    {"continuity: ", "continuity"},
    {"flash: ", "flash"},
    {"colour: ", "colour"},
    {"parallax: ", "parallax"},
    {"relief: ", "relief"},
    {"capture: ", "capture"},
    {"images: ", "images"},
    {"video: the session video has not arrived", "video-awaited"},
    {"video: ", "video-unreadable"},
    // The verification message's checks.
    {"currentTime ", "message-time"},
    {"the message holds no image", "message-images"},
    {"image ", "message-images"},
    {"the message holds no colour history", "message-colour"},
    {"colour history", "message-colour"},
    {"colour sequence", "message-colour"},
    {"session has no valid colour sequence", "message-colour"},
    {"skin ", "message-colour"},
    // Where the frames came from, when the cloud requires a physical camera.
    {"source: ", "source"},
    {"all checks passed", "passed"},
};

}  // namespace

std::span<const std::string_view> verdictCheckNames() { return kNames; }

std::string_view verdictCheckOf(std::string_view reason) {
  for (const Start& start : kStarts) {
    if (reason.starts_with(start.text)) return start.check;
  }
  return "other";
}
