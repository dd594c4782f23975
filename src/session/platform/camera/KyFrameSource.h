// A source of BGRA frames for the capture session: a camera device, a video file or a script
// (the interface is public, so a host may bring its own).
#pragma once

#include <kylivingdetection/KyFrameSource.h>

#include "platform/camera/KyCaptureTypes.h"
