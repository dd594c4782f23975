/*
 * Builds the VerifyMsg flatbuffer from a session's JPEG images, colour history, time and frame
 * origin, then seals it. sealVerifyMsg makes a builder with makeVerifyMsgBuilder and fills and
 * finishes it through buildVerifyMsg. When an origin is given, buildVerifyMsg adds a FrameOrigin
 * table from buildFrameOrigin. sealVerifyMsg then enciphers the finished bytes with the shared
 * key. A camera's serial number enters the message only as the hashed prefix from usbSerialDigest.
 */
#include "utils/VerifyMsgBuilder.h"

#include "VerifyMsg_generated.h"
#include "utils/AesCipher.h"
#include "utils/CodecUtil.h"
#include "utils/Sha256.h"

flatbuffers::FlatBufferBuilder makeVerifyMsgBuilder() {
  // The arguments are a first buffer of 1024 bytes, no custom allocator, no allocator ownership
  // and buffer alignment 8.
  return flatbuffers::FlatBufferBuilder(1024, nullptr, false, 8);
}

std::string usbSerialDigest(const std::string& serial) {
  if (serial.empty()) return {};
  // Any non-empty serial gives 16 hex characters; if the digest fails, the substring of "" is
  // still "".
  return sha256Hex(reinterpret_cast<const uint8_t*>(serial.data()), serial.size()).substr(0, 16);
}

namespace {

flatbuffers::Offset<FrameOrigin> buildFrameOrigin(flatbuffers::FlatBufferBuilder& builder, const KyFrameOrigin& origin) {
  const KyCameraKernelFacts& camera = origin.camera;
  // Any kind other than Camera carries only its kind name, and every camera field is left unset.
  if (origin.kind != KyFrameOrigin::Kind::Camera) {
    return CreateFrameOrigin(builder, builder.CreateString(kyFrameOriginKindName(origin.kind)));
  }
  // The device's path names nothing in the cloud: it stays on the device.
  return CreateFrameOrigin(builder, builder.CreateString(kyFrameOriginKindName(origin.kind)),
                           builder.CreateString(camera.driver), builder.CreateString(camera.card),
                           builder.CreateString(camera.busInfo), camera.capabilities, camera.deviceCaps,
                           builder.CreateString(camera.sysfsPath), builder.CreateString(camera.usbVendor),
                           builder.CreateString(camera.usbProduct),
                           builder.CreateString(usbSerialDigest(camera.usbSerial)),
                           builder.CreateVector(camera.pixelFormats), camera.timestampKnown, camera.timestampFlags);
}

}  // namespace

void buildVerifyMsg(flatbuffers::FlatBufferBuilder& builder, std::span<const std::vector<uint8_t>> jpegImages,
                    const char* colorHistory, int64_t currentTime, const KyFrameOrigin* origin) {
  std::vector<flatbuffers::Offset<Image>> images;
  images.reserve(jpegImages.size());
  for (const std::vector<uint8_t>& jpeg : jpegImages) {
    // The byte vector is created before ImageBuilder starts, because flatbuffers cannot create one
    // object while a table is still open.
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data = builder.CreateVector(jpeg);
    ImageBuilder image(builder);
    image.add_data(data);
    images.push_back(image.Finish());
  }
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<Image>>> imageArray = builder.CreateVector(images);
  flatbuffers::Offset<flatbuffers::String> history = builder.CreateString(colorHistory ? colorHistory : "empty");
  // A null offset leaves the field out of the VerifyMsg table.
  flatbuffers::Offset<FrameOrigin> frameOrigin = origin ? buildFrameOrigin(builder, *origin) : 0;
  builder.Finish(CreateVerifyMsg(builder, imageArray, currentTime, history, 1, frameOrigin));
}

std::optional<std::string> sealVerifyMsg(std::span<const std::vector<uint8_t>> jpegImages, const char* colorHistory,
                                         int64_t currentTime, const KyFrameOrigin* origin) {
  flatbuffers::FlatBufferBuilder builder = makeVerifyMsgBuilder();
  buildVerifyMsg(builder, jpegImages, colorHistory, currentTime, origin);
  char* encoded = nullptr;
  if (aesEncryption2(builder.GetBufferPointer(), builder.GetSize(), kAesKeyShared, &encoded) != 0) {
    return std::nullopt;
  }
  std::string data = std::string("flatbuffer@") + encoded;
  mFree(encoded);
  return data;
}
