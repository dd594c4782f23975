#include "UploadParser.h"

#include "CloudCodec.h"
#include "VerifyMsg_generated.h"

namespace {
constexpr char kPrefix[] = "flatbuffer@";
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
