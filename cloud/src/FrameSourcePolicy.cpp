/*
 * Turns the origin a message states into refusal reasons and into a JSON record. Both look up the
 * kind in the same table of non-camera kinds. Only the kind "camera" goes on to classifyCamera,
 * whose class decides the verdict; its class name and reason go into the record along with the
 * camera's kernel facts.
 */
#include "FrameSourcePolicy.h"

#include <cjson/cJSON.h>

#include <array>
#include <string_view>

#include "utils/CameraClassifier.h"

namespace {

struct KindReason {
  std::string_view kind;
  const char* reason;
};

// knownKind and judgeFrameSource both read this table, so a kind added here is known to the record
// and refused by the policy.
constexpr std::array<KindReason, 3> kNotCameras = {{
    {"video-file", "source: the frames came from a video file, not a camera"},
    {"host-source", "source: the frames came from the host's own source, not a camera the library opened"},
    {"virtual-subject", "source: the frames came from the virtual subject, not a camera"},
}};

// The sender's texts as printable ASCII: the record is stored as text, and a byte that is no
// valid UTF-8 would make a database refuse it.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Where char is signed, bytes above 0x7f read as negative and fail the first test; either way,
    // every byte outside space to tilde becomes '?'.
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

void addText(cJSON* record, const char* name, const std::string& text) {
  cJSON_AddStringToObject(record, name, printable(text).c_str());
}

bool knownKind(const std::string& kind) {
  if (kind == "camera") return true;
  for (const KindReason& known : kNotCameras) {
    if (known.kind == kind) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> judgeFrameSource(const std::optional<StatedFrameOrigin>& origin) {
  if (!origin) return {"source: the message does not say where its frames came from"};
  for (const KindReason& known : kNotCameras) {
    if (known.kind == origin->kind) return {known.reason};
  }
  if (origin->kind != "camera") return {"source: the frames came from a source this cloud does not know"};
  const KyCameraJudgement judgement = classifyCamera(origin->camera);
  switch (judgement.cameraClass) {
    case KyCameraClass::Physical:
      return {};
    case KyCameraClass::InfraredOnly:
      return {"source: the camera is an infrared one: " + judgement.reason};
    case KyCameraClass::Virtual:
      break;
  }
  // Reached for Virtual, and for any value outside the three cases.
  return {"source: the camera is a virtual one: " + judgement.reason};
}

std::string frameSourceRecord(const std::optional<StatedFrameOrigin>& origin) {
  cJSON* record = cJSON_CreateObject();
  // A kind outside the table is written as "unknown" rather than as the sender's text, so the
  // record never stores an arbitrary kind string.
  const std::string kind = !origin ? "unstated" : knownKind(origin->kind) ? origin->kind : "unknown";
  cJSON_AddStringToObject(record, "kind", kind.c_str());
  if (origin && origin->kind == "camera") {
    const KyCameraKernelFacts& camera = origin->camera;
    const KyCameraJudgement judgement = classifyCamera(camera);
    cJSON_AddStringToObject(record, "class", kyCameraClassName(judgement.cameraClass));
    cJSON_AddStringToObject(record, "classReason", judgement.reason.c_str());
    addText(record, "driver", camera.driver);
    addText(record, "card", camera.card);
    addText(record, "bus", camera.busInfo);
    addText(record, "usbVendor", camera.usbVendor);
    addText(record, "usbProduct", camera.usbProduct);
    addText(record, "usbSerialDigest", origin->usbSerialDigest);
  }
  char* printed = cJSON_PrintUnformatted(record);
  // A failed print leaves the record as "{}".
  std::string json = printed != nullptr ? printed : "{}";
  cJSON_free(printed);
  cJSON_Delete(record);
  return json;
}
