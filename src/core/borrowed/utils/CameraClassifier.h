// What a V4L2 device is, judged from what the kernel says about it: a physical camera, a
// virtual one (frames written into it by a program, or made up by a test driver) or an infrared
// camera. The device judges its camera with it before a session, and the cloud judges the facts
// a message carries with the very same rules.
//
// The label (`card`) never counts: a loopback device takes whatever label its user gives it.
// What counts is what a driver cannot rename without being rebuilt (its name, the bus it sits
// on, whether frames can be written into it, where its buffers' times come from) and the
// pictures it offers.
//
// Pure functions: any thread.
#pragma once

#include <kylivingdetection/KyFrameOrigin.h>

#include <string>

struct KyCameraJudgement {
  KyCameraClass cameraClass = KyCameraClass::Virtual;
  std::string reason;  // why, in a few words of our own (never the device's own texts)
};

KyCameraJudgement classifyCamera(const KyCameraKernelFacts& facts);

// The node's own capabilities: device_caps when the driver gives them, else the device's.
uint32_t nodeCapabilities(const KyCameraKernelFacts& facts);

// Whether a pixel format is grey or depth only (no colour): GREY, Y10, Y16, Z16, ...
bool isGreyPixelFormat(uint32_t fourcc);
