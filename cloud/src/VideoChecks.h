// Judges a session video: whether the recording is one unbroken capture of this session, whether
// a live, three-dimensional face in front of the screen is what it shows, and whether the asked
// actions happen in it in their order.
//
// The checks look only at VideoFeatures (landmarks and patch colours per frame) and the timeline
// the device sealed with the video; decoding and landmark fitting happen before. Each check
// answers the reasons it refuses the video, every reason starting with the check's name
// ("continuity: ", "flash: ", "colour: ", "parallax: ", "actions: ", "relief: ", and
// "capture: " from CaptureSigns.h); no reasons is a pass.
//
// An action list is the session's integer of 1-4 digits, performed left to right:
//   1 distance (nearer or farther), 2 blink, 3 head shake, 4 nod, 5 open mouth, 6 colour flash.
//
// All functions are pure: they read their arguments only and may run on any thread at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VideoFeatures.h"

struct VideoRule {
  // Continuity. A camera delivers 10-30 frames a second; a longer hole means frames were cut.
  int64_t maxGapMs = 400;
  // A re-encoded still picture differs from its predecessor by compression noise only (well
  // under a grey level); a live scene never stays that still for a second.
  double frozenChange = 0.05;
  int64_t maxFrozenMs = 1000;
  // The recording starts with the session and runs until it passed; the encoder may drop or
  // delay a frame or two at either end.
  int64_t edgeToleranceMs = 400;
  // The landmark fitter misses a face now and then (blur while turning); a video mostly
  // without one is not of a subject in front of the camera.
  double minFaceShare = 0.6;

  // Colour. Screen and camera need about 100 ms to show a new colour; frames of a mark's
  // first part still show the previous one.
  int64_t settleMs = 120;
  // Correlation of the face's light colour with the shown colours over the flash: a live face
  // reaches 0.8-0.95, a face that ignores the screen scatters around 0.
  double minColourFollowing = 0.5;
  // Share of the screen's chromaticity swing that must reach the face's light: the screen
  // lights a face at arm's length by well over 1% of the room's light.
  double minColourGain = 0.01;
  // Share of the chromatic marks at which the face's shift must be nearest in hue to the shown
  // colour: a replay of another session's flash shifts towards other hues. Live faces match
  // every one (40 sessions of 5-6 chromatic colours); one miss is allowed in six, none in five.
  // Two thirds let a sender who lays this session's colours over a recording of another at the
  // screen's pace pass whenever four of five happened to coincide (seen in the efficacy runs):
  // at a fixed place a random recording now matches in well under one in a thousand.
  double minHueMatchShare = 0.83;
  // The background's following over the face's: a wall behind is far from the screen and
  // barely follows (< 0.2), a tinted picture or a filmed screen follows as much (~1).
  double maxBackgroundFollowing = 0.6;

  // The flash's pace is the device's, not the sender's to choose: one colour every 300 ms (the
  // screen's colour driver sleeps 300 ms a colour), each mark taken just after the colour was
  // handed to the screen. Scheduling delays a mark by a few milliseconds, tens on a loaded
  // machine; a sender that skips or stretches colours to fit another session's recording
  // needs whole colours (300 ms) of slack.
  int64_t flashColourMs = 300;
  int64_t flashEarlyMs = 50;
  int64_t flashLateMs = 150;
  // Where the frames show this session's colours best (the timeline's flash moved in time at its
  // pace): a live recording's best place lies within a few frames of the marks. Further away,
  // and clearly better than at the marks, the marks were laid where the sender chose.
  int64_t flashPlaceToleranceMs = 200;
  double flashPlaceMargin = 0.1;

  // Parallax: the landmarks' RMS distance from the best camera picture of the frontal frame's
  // landmarks printed flat or bent around an axis, in inter-ocular distances. Rendered faces
  // fitted by the landmark engine leave ~0.03 at 15 degrees and 0.036-0.05 at 20-25 (the nose
  // stands out of any print's surface); a print leaves the landmarks' noise, 0.009-0.02.
  // Judged on the frames of the widest turn (or nod) that passed the action's threshold below:
  // a live head passes the session's detectors at 10-15 degrees, where rendered faces measure
  // 0.03-0.035, prints leave their landmarks' noise (up to ~0.021).
  double minParallax = 0.024;

  // Actions. A blink closes the eyes to a fraction of their open aspect ratio; at 10 fps a
  // frame may catch the lids half way.
  double blinkEyeRatio = 0.86;
  // Inner-lip gap over mouth width above its rest: talking moves it by ~0.03, an open mouth
  // by 0.15 and more.
  double mouthOpening = 0.075;
  // Nose tip's position between the jaw ends, from the middle (+-0.5 at the ends): it moves by
  // 0.13-0.18 for each 10 degrees of turn, so past 0.15 to either side is a turn and not the
  // head's restlessness (the session's detector, too, passes a turn to one side).
  double shakeYaw = 0.15;
  // Nose tip's position between the eye line and the chin: it moves by ~0.1 for each 10
  // degrees of nod.
  double nodPitch = 0.08;
  // Face size change, both in width and height, for nearer or farther; a turn or a nod
  // narrows one of them only.
  double distanceChange = 0.15;
  // Frames at least this share of the widest opening show the open mouth for the jaw check: a
  // quick opening may be wide in one frame only at 20 frames a second, and the frames on its
  // way there show the lips parting before the jaw has followed.
  double openMouthShare = 0.9;
  // Chin drop over inner-lip opening: a live jaw carries the chin down with the lower lip
  // (0.8-1.0); a mask's printed chin stays (~0).
  double minJawFollowing = 0.4;

  // Relief: how much of the flash's light a face's sides keep just before the face's light
  // ends (0.10 to 0.04 of the way from the face's middle to its contour before that end), over
  // the light a little further in (0.40 to 0.20 before it), read along six lines across the
  // cheeks. A face's sides turn away from a screen in front of it and take less and less of its
  // light towards the contour; a print or mask keeps its light to its edge. Where the light
  // ends is found in the light itself, not at the fitted contour, so the fit's placing of the
  // contour does not move the reading. Live faces 0.59-0.76, paper masks 0.92-1.12 (17
  // sessions through the recording).
  double maxSidesLight = 0.85;
  // Brightening of the face's front from black to the bright marks, in grey levels: less and
  // the ratio above is noise (the screen at arm's length lights a face by 10 and more).
  double minFlashLight = 2.0;

  // Capture signs (CaptureSigns.h), judged only when the operator asks for them: a camera that
  // denoises hard in its own processing may come near the grain bar. Grain through the
  // recording: the virtual subject's sensor noise of 2 grey levels reads 0.7-0.8, its frames
  // without noise and a recording played again 0.3-0.5.
  bool judgeCaptureSigns = false;
  double minGrain = 0.6;
  // Frames that repeat the one before (by less than `frozenChange`): a live capture has none.
  double maxRepeatedShare = 0.1;
};

std::vector<std::string> checkContinuity(const SessionVideo& video, const SessionTimeline& timeline,
                                         const VideoRule& rule = {});
// Every session video shows its flash: the token's colours once each (the timeline's reader
// holds them to the token's order), at the screen's pace, where the frames show them.
std::vector<std::string> checkFlashTimeline(const SessionVideo& video, const SessionTimeline& timeline,
                                            const VideoRule& rule = {});
// Applies when the timeline has marks.
std::vector<std::string> checkColourFollowing(const SessionVideo& video, const SessionTimeline& timeline,
                                              const VideoRule& rule = {});
// Applies when the action list has a head shake (3) or a nod (4): at the widest turn (nod) the
// landmarks must stray from every picture a flat print or one bent around a vertical or
// horizontal axis could give of the most frontal frame.
std::vector<std::string> checkParallax(const SessionVideo& video, int64_t actions, const VideoRule& rule = {});
// The timeline tells when the colour flash (6) happened.
std::vector<std::string> checkActions(const SessionVideo& video, const SessionTimeline& timeline, int64_t actions,
                                      const VideoRule& rule = {});
// Applies when the timeline has marks.
std::vector<std::string> checkFlashRelief(const SessionVideo& video, const SessionTimeline& timeline,
                                          const VideoRule& rule = {});

// Every check that applies to the session, reasons in the order above, then the capture signs'
// when the rule judges them.
std::vector<std::string> judgeSessionVideo(const SessionVideo& video, const SessionTimeline& timeline,
                                           int64_t actions, const VideoRule& rule = {});

// What the checks measured, for the log and the pictures of the documentation; NaN where a
// measure does not apply to the session or could not be taken.
struct VideoMeasures {
  double faceShare;            // share of the frames with a face
  double longestGapMs;         // longest time between two frames
  double longestFrozenMs;      // longest still run
  double colourFollowing;      // correlation of the face's light colour with the shown colours
  double colourGain;           // share of the screen's chromaticity swing in the face's light
  double hueMatches;           // share of the chromatic marks nearest in hue to the shown colour
  double backgroundFollowing;  // the background's following over the face's
  double sidesLit;             // light the sides keep just before the face's light ends
  double parallax;             // residual of the best print fit at the widest turn (or nod)
  double jawFollowing;         // chin drop over inner-lip opening with the mouth open
  double flashShiftMs;         // how far from its marks the frames show the flash best
  double grain;                // the frames' median grain, grey levels
  double repeatedShare;        // share of the frames that repeat the one before
};
VideoMeasures measureSessionVideo(const SessionVideo& video, const SessionTimeline& timeline, int64_t actions,
                                  const VideoRule& rule = {});

// Residual of the best print fit of each frame against the most frontal frame, in inter-ocular
// distances; NaN for frames without a face.
std::vector<double> parallaxSeries(const SessionVideo& video);
