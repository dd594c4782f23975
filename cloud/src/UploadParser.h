// Reads an uploaded verification message: "flatbuffer@" (optional) + Base64 of the
// enciphered FlatBuffers VerifyMsg. The buffer is checked by the FlatBuffers verifier before
// any field is read, and its sizes are bounded.
#pragma once

#include <kylivingdetection/KyFrameOrigin.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UploadLimits {
  size_t maxImages = 16;
  size_t maxImageBytes = 4u << 20;
  size_t maxHistoryBytes = 256u << 10;
  // The frames' origin: each text (the kernel's own fields are 16 or 32 bytes; a sysfs path is
  // longer) and the count of pixel formats.
  size_t maxOriginTextBytes = 1024;
  size_t maxPixelFormats = 64;
};

// Where a message says its frames came from.
struct StatedFrameOrigin {
  std::string kind;             // as stated: "camera", "video-file", "host-source", "virtual-subject" or other
  KyCameraKernelFacts camera;   // for "camera"; its serial travels only as a digest
  std::string usbSerialDigest;
};

struct VerifyEvidence {
  std::vector<std::vector<uint8_t>> images;  // JPEG bytes, in the order taken
  int64_t currentTime = 0;
  std::optional<std::string> history;  // absent when the field is missing
  int32_t useCloudStorage = 0;
  std::optional<StatedFrameOrigin> frameOrigin{};  // absent from messages of libraries before it
};

// Nothing for every failure alike (bad Base64, wrong key or padding, a buffer the verifier
// refuses, a size above the limits), so the answer reveals nothing about which step failed.
std::optional<VerifyEvidence> readVerifyMessage(const std::string& verifyMsg, const std::string& shareKey,
                                                const std::string& iv, const UploadLimits& limits = {});

// The same from the clear FlatBuffers bytes.
std::optional<VerifyEvidence> readVerifyBuffer(const uint8_t* data, size_t size, const UploadLimits& limits = {});
