#include "UploadParser.h"

#include "CloudCodec.h"
#include "VerifyMsg_generated.h"

namespace {

constexpr char kPrefix[] = "flatbuffer@";

// A string field as text; false when it is longer than the limit.
bool readText(const flatbuffers::String* field, size_t limit, std::string& to) {
  if (field == nullptr) return true;
  if (field->size() > limit) return false;
  to = field->str();
  return true;
}

// False when a field is above the limits: the message is then refused whole, as for images.
bool readFrameOrigin(const FrameOrigin& stated, const UploadLimits& limits, StatedFrameOrigin& origin) {
  KyCameraKernelFacts& camera = origin.camera;
  const size_t limit = limits.maxOriginTextBytes;
  if (!readText(stated.kind(), limit, origin.kind) || !readText(stated.driver(), limit, camera.driver) ||
      !readText(stated.card(), limit, camera.card) || !readText(stated.busInfo(), limit, camera.busInfo) ||
      !readText(stated.sysfsPath(), limit, camera.sysfsPath) ||
      !readText(stated.usbVendor(), limit, camera.usbVendor) ||
      !readText(stated.usbProduct(), limit, camera.usbProduct) ||
      !readText(stated.usbSerialDigest(), limit, origin.usbSerialDigest)) {
    return false;
  }
  if (const auto* formats = stated.pixelFormats()) {
    if (formats->size() > limits.maxPixelFormats) return false;
    camera.pixelFormats.assign(formats->begin(), formats->end());
  }
  camera.capabilities = stated.capabilities();
  camera.deviceCaps = stated.deviceCaps();
  camera.timestampKnown = stated.timestampKnown();
  camera.timestampFlags = stated.timestampFlags();
  return true;
}

}  // namespace

std::optional<VerifyEvidence> readVerifyBuffer(const uint8_t* data, size_t size, const UploadLimits& limits) {
  flatbuffers::Verifier verifier(data, size, /*max_depth=*/16, /*max_tables=*/limits.maxImages + 8);
  if (!VerifyVerifyMsgBuffer(verifier)) return std::nullopt;
  const VerifyMsg* message = GetVerifyMsg(data);
  VerifyEvidence evidence;
  evidence.currentTime = message->currentTime();
  evidence.useCloudStorage = message->useCloudStorage();
  if (const auto* history = message->colorfulDetectHistory()) {
    if (history->size() > limits.maxHistoryBytes) return std::nullopt;
    evidence.history = history->str();
  }
  if (const FrameOrigin* stated = message->frameOrigin()) {
    evidence.frameOrigin.emplace();
    if (!readFrameOrigin(*stated, limits, *evidence.frameOrigin)) return std::nullopt;
  }
  if (const auto* images = message->bestImgArray()) {
    if (images->size() > limits.maxImages) return std::nullopt;
    for (const Image* image : *images) {
      const auto* bytes = image ? image->data() : nullptr;
      if (bytes == nullptr) {
        evidence.images.emplace_back();
        continue;
      }
      if (bytes->size() > limits.maxImageBytes) return std::nullopt;
      evidence.images.emplace_back(bytes->begin(), bytes->end());
    }
  }
  return evidence;
}

std::optional<VerifyEvidence> readVerifyMessage(const std::string& verifyMsg, const std::string& shareKey,
                                                const std::string& iv, const UploadLimits& limits) {
  // Each stage's buffer is dropped as soon as the next one holds the bytes: an upload costs about
  // two and a half times its size at its peak, not one copy per stage.
  const size_t from = verifyMsg.rfind(kPrefix, 0) == 0 ? sizeof kPrefix - 1 : 0;
  std::optional<std::vector<uint8_t>> clear;
  {
    auto cipher = strictBase64Decode(verifyMsg, from);
    if (!cipher) return std::nullopt;
    clear = decipher(shareKey, iv, *cipher);
  }
  if (!clear || clear->empty()) return std::nullopt;
  return readVerifyBuffer(clear->data(), clear->size(), limits);
}
