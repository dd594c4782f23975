// Where a session's frames came from, as its message states it: the cloud's record of it, and
// the policy that requires a physical camera (kyld-cloud --require-camera).
//
// What the policy proves: that the unmodified library found a camera the kernel describes as a
// physical one (no loopback device, no software test driver, on a hardware bus). A client that
// is not the unmodified library states whatever it likes here, as it seals whatever it likes.
// The camera is classified here from the facts the message carries, by the very rules the
// device uses (utils/CameraClassifier.h), never from the device's own label.
//
// Pure functions: any thread.
#pragma once

#include "UploadParser.h"

#include <optional>
#include <string>
#include <vector>

// The reasons to refuse the frames' origin when a physical camera is required: none for a
// physical camera, else one reason beginning "source: ". A message of a library before the
// origin was sealed states none, and is refused as such.
std::vector<std::string> judgeFrameSource(const std::optional<StatedFrameOrigin>& origin);

// The record of it, a JSON object: "kind" ("unstated" when the message says nothing, "unknown"
// for a kind this cloud does not know), and for a camera "class", "classReason", "driver",
// "card", "bus", "usbVendor", "usbProduct", "usbSerialDigest".
std::string frameSourceRecord(const std::optional<StatedFrameOrigin>& origin);
