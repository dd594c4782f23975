// Whether a session video's frames look as a camera sensor delivers them, and not as a stream
// put in the camera's place (a virtual camera fed with rendered frames, a recording played
// back): two signs the recording keeps, read off the frames the reader measured.
//
//   grain     a sensor leaves a fine noise of a grey level or more in every frame, which the
//             recording's compression thins but keeps; rendered frames carry none of their own,
//             and a recording played again was denoised by its first compression.
//   repeats   a sensor never delivers the same picture twice; a stream played slower than the
//             device reads it repeats frames.
//
// Frame timing is no such sign: a camera's driver stamps frames by its own clock, as regularly
// as a file played at exact intervals.
//
// Thread safety: pure functions; they read their arguments only.
#pragma once

#include <string>
#include <vector>

#include "VideoChecks.h"
#include "VideoFeatures.h"

// Median grain of the frames that measured it; NaN when none did.
double grainOfVideo(const SessionVideo& video);
// Share of the frames after the first that differ from the frame before by less than
// `repeatChange` grey levels; NaN for a video of fewer than two frames.
double repeatedShareOf(const SessionVideo& video, double repeatChange);

// Reasons starting "capture: "; none when both signs are a camera's. A measure that could not
// be taken refuses.
std::vector<std::string> checkCaptureSigns(const SessionVideo& video, const VideoRule& rule = {});
