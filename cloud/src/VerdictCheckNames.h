// The fixed names under which the metrics count verdicts: the check a verdict's reason comes
// from. A reason's own text carries measures, image numbers and what was seen; as a metric
// label it would make a new series for every distinct text (without bound, for anything a
// sender can make the cloud write), and it would tell whoever reads the metrics how far a
// forged message was from passing. The text stays in the record and the log; the metrics know
// only which check it was.
//
// Pure functions of their arguments: any thread may call them at any time.
#pragma once

#include <span>
#include <string_view>

// Every name verdictCheckOf can answer, each once: the video checks' names ("continuity",
// "flash", "colour", "parallax", "actions", the actions by name "distance", "blink", "shake",
// "nod", "mouth", then "relief", "images"), the video not judged ("video-unreadable",
// "video-awaited"), the message's checks ("message-time", "message-images", "message-colour"),
// the frames' origin ("source", with a physical camera required), "passed", and "other" for a
// reason of no known check.
std::span<const std::string_view> verdictCheckNames();

// The check `reason` comes from, one of verdictCheckNames().
std::string_view verdictCheckOf(std::string_view reason);
