// The two vocabularies the detectors share with the session's pipeline, the virtual subject and
// the cloud: the digits of an action list and the process value a detector answers for a frame.
// They travel as plain integers (tokens, the initialisation message, KyLivingDetector's answer),
// so they are named here once and the numbers themselves never change.
//
// An action list (living type) is up to four action digits read from the left, e.g. 6235:
// the colour check, then a blink, a head shake and an open mouth.
//
// Process values: 1..99 progress of the action under way (with a prompt), 100 the action
// passed, the negative values below signals to the pipeline, 0 and any other value a prompt only.
#pragma once

#include <cstdint>

namespace LDTAction {

inline constexpr int32_t kDistance = 1;    // the face comes closer to the camera and goes back
inline constexpr int32_t kBlink = 2;       // the eyes close and open again
inline constexpr int32_t kHeadShake = 3;   // the head turns left and right
inline constexpr int32_t kNod = 4;         // the head tilts down and up
inline constexpr int32_t kOpenMouth = 5;   // the mouth opens and closes
inline constexpr int32_t kColorCheck = 6;  // the screen flashes the token's colours onto the face

}  // namespace LDTAction

namespace LDTProcess {

// The action passed; the session moves to the next one.
inline constexpr int32_t kPassed = 100;
// The readiness checks found the face ready (frontal, centred, close enough, still): the frame
// is kept as a best image and the first action starts.
inline constexpr int32_t kFaceReady = -100;
// The head-shake, nod and mouth detectors ask for the same frame again before they answer.
inline constexpr int32_t kJudgeAgain = -99;
// The colour check hands out its colour list: the screen starts the flash.
inline constexpr int32_t kColorFlashStart = -98;
// The flash's waiting time grows by the frame's interval. No detector answers it today; the
// pipeline still honours it so an older detector build keeps its timing.
inline constexpr int32_t kColorFlashWait = -97;
// The ambient light is too bright for the colour check: the flash stops and, outside strict
// mode, the colour check gives way to a blink.
inline constexpr int32_t kAmbientTooBright = -96;
// The face left the readiness window during the flash: the flash stops and the check restarts.
inline constexpr int32_t kColorCheckRestart = -95;

}  // namespace LDTProcess
