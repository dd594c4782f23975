// Values shared by the camera layer: device positions, authorisation, face rectangles and frame reads.
#pragma once

#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KySampleBuffer.h>

#include <cstdint>
#include <string>

// Where a camera faces; the numbers are the platform's enumeration values.
enum class KyCaptureDevicePosition : int { Unspecified = 0, Back = 1, Front = 2 };

// Camera authorisation; the numbers are the platform's status values. This platform answers
// Authorized or Denied (or Restricted when there is no device at all), never NotDetermined.
enum class KyCameraAuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
