// Frames presented to the library as if a camera gave them: the efficacy harness's stand-in for
// a subject in front of a real camera. The library is handed what the kernel would say of the
// camera (KyFrameOrigin.h) and judges it with its own rules, exactly as it judges a real device:
// a USB webcam through uvcvideo is a physical camera, a loopback device is a virtual one
// whatever its label.
#pragma once

#include <kylivingdetection/KyFrameOrigin.h>
#include <kylivingdetection/KyFrameSource.h>

#include <memory>

// What the kernel says of a USB webcam through uvcvideo.
KyCameraKernelFacts simulatedUsbCamera();
// What the kernel says of a loopback device with its module's default label.
KyCameraKernelFacts simulatedLoopbackCamera();

// `frames`, whose origin is now the camera `camera` describes.
std::shared_ptr<KyFrameSource> presentedAsCamera(std::shared_ptr<KyFrameSource> frames, KyCameraKernelFacts camera);
