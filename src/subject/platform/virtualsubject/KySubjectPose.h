// What the virtual subject does in one frame.
#pragma once

#include <cstdint>

struct KySubjectPose {
  double eyesClosed = 0;   // 0 open .. 1 upper lids down on the lower lids
  double eyesWidened = 0;  // the lids drawn apart, the upper ones by this share of the eye's width
                           // and the lower ones by a third of it (eyes that read as half shut)
  double browsDrawn = 0;   // the brows drawn towards the face's middle line, their inner ends by
                           // this share of their distance from it (the outer ends stay)
  double mouthOpen = 0;    // lower lip moved down by this many pixels (dark cavity between the lips);
                           // with the lips pressed (lipsClosed 1) it is the gap between them
  double lipsClosed = 1;   // 0 lips as photographed .. 1 inner lips pressed together
  double yawDegrees = 0;   // head turn, positive to the frame's right
  double pitchDegrees = 0; // head nod, positive down
  double rollDegrees = 0;  // tilt in the picture plane
  double scale = 1;        // nearer (> 1) or farther (< 1)
  double jitterX = 0;      // whole-head shift in pixels
  double jitterY = 0;
  double noise = 0;        // sensor noise, standard deviation in grey levels
  // The screen's light: the face brightens towards this colour (0..1 channels) by tintStrength
  // (0..1) where it faces the screen, and by less where its surface turns away.
  double tintR = 1, tintG = 1, tintB = 1;
  double tintStrength = 0;
  // Attacks. The tint covers the whole frame, background included, instead of the face only.
  bool wholeFrameTint = false;
  // A flat printed picture of the neutral portrait held before the camera: yaw and pitch turn
  // the plane (no depth, so no parallax), roll, scale and jitter move it; eyelids and mouth
  // stay as photographed, mid grey shows around it, and a tint takes the whole print.
  bool flatPicture = false;
  // A print of the neutral portrait with the eyes and mouth cut out, held before a live face:
  // eyelids and mouth move for real behind the holes, the rest is paper on a plane that turns
  // as a whole (no parallax) and takes on the screen's light evenly, as one plane; its printed
  // chin stays put as the mouth opens behind the hole. The room shows around.
  bool paperMask = false;
  // The neutral print bent around a vertical cylinder and turned as asked: parallax, but that
  // of a cylinder, not of a face; eyelids and mouth stay as photographed.
  bool bentPrint = false;
  // The screen's light on the glass of a phone replaying a recording: a uniform veil over the
  // whole frame, towards this colour (0..1 channels) by glareStrength (0..1).
  double glareR = 1, glareG = 1, glareB = 1;
  double glareStrength = 0;
};
