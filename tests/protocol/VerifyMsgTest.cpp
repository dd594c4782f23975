/*
 * Builds VerifyMsg flatbuffers from generated JPEG frames, a colour history, a fixed time and
 * optionally a frame origin, then checks them three ways: through the generated reader, through
 * the sealed text decrypted by the openssl tool and decoded by flatc against the schema, and
 * through the reader generated from the schema before the origin table existed. The shared AES key
 * is process state: the sealing test installs its own with installShareKey, and the last test
 * discards it to show that sealing then yields nothing.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "KyProtocolKeys.h"
#include "ProtocolPeer.h"
#include "VerifyMsgBeforeOrigin_generated.h"
#include "VerifyMsg_generated.h"
#include "testsupport/CameraDriverAnswers.h"
#include "utils/CodecUtil.h"
#include "utils/EccKeyAgreement.h"
#include "utils/ImageUtil.h"
#include "utils/MbedtlsContext.h"
#include "utils/Sha256.h"
#include "utils/VerifyMsgBuilder.h"

namespace {

// A fixed Unix time in seconds, so the time field compares exactly.
constexpr int64_t kNewYear2023 = 1672531200;

// A whole camera frame (480 x 640) as the session encodes it: a gradient, so it is no
// trivial JPEG.
Bytes cameraFrameJpeg(uint8_t tint) {
  // Red follows the column (column / 2, 0 to 239), green the row (row / 3, 0 to 213), blue is the
  // tint: pixel 1000 is column 40, row 2, so red 20, green 0. Different tints make different
  // images, so per-image checks catch a swapped order.
  const int width = 480, height = 640;
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    size_t pixel = i / 3;
    rgb[i] = static_cast<uint8_t>(pixel % width / 2);
    rgb[i + 1] = static_cast<uint8_t>(pixel / width / 3);
    rgb[i + 2] = tint;
  }
  uint8_t* jpeg = nullptr;
  // rgb2jpg allocates the output; if it stays null the length is ignored and the result is empty,
  // and mFree is still called.
  uint64_t length = ImageUtil::rgb2jpg(rgb.data(), width, height, jpeg);
  EXPECT_NE(jpeg, nullptr);
  Bytes bytes(jpeg, jpeg + (jpeg ? length : 0));
  mFree(jpeg);
  return bytes;
}

Bytes build(const std::vector<Bytes>& images, const char* history, int64_t now,
            const KyFrameOrigin* origin = nullptr) {
  flatbuffers::FlatBufferBuilder builder = makeVerifyMsgBuilder();
  buildVerifyMsg(builder, images, history, now, origin);
  // The finished buffer lives inside the builder, which is destroyed on return, so its bytes are
  // copied out.
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

const VerifyMsg* verified(const Bytes& message) {
  flatbuffers::Verifier verifier(message.data(), message.size());
  // A failed verification only marks the test; the pointer is still returned, so callers keep
  // their own null checks.
  EXPECT_TRUE(VerifyVerifyMsgBuffer(verifier));
  return GetVerifyMsg(message.data());
}

void installShareKey() {
  MbedtlsMpi d;
  MbedtlsEcpPoint Q;
  // A fresh key pair is generated and installed, so a shared AES key exists for sealing.
  ASSERT_EQ(genEccKeyPair(d.get(), Q.get()), 0);
  ASSERT_EQ(updateShareKey(d.get(), 2), 0);
}

}  // namespace

TEST(VerifyMsg, MessageReadsBackWithTheGeneratedReader) {
  struct Case {
    const char* name;
    std::vector<Bytes> images;
    const char* history;
    const char* expectedHistory;
  };
  const Case cases[] = {
      {"one image, no colourful action", {cameraFrameJpeg(0)}, nullptr, "empty"},
      {"three images and a colour history", {cameraFrameJpeg(1), cameraFrameJpeg(2), cameraFrameJpeg(3)},
       R"([{"screen":"#ff0000"}])", R"([{"screen":"#ff0000"}])"},
      {"no images", {}, nullptr, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = build(c.images, c.history, kNewYear2023);
    EXPECT_EQ(message.size() % 8, 0u) << "finished at the minimum alignment";
    const VerifyMsg* msg = verified(message);
    ASSERT_NE(msg, nullptr);
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(msg);
    // CheckField is true only when the field is actually stored, so each of these four must be
    // written even where its value could be left to a default.
    for (uint16_t slot : {VerifyMsg::VT_BESTIMGARRAY, VerifyMsg::VT_CURRENTTIME, VerifyMsg::VT_COLORFULDETECTHISTORY,
                          VerifyMsg::VT_USECLOUDSTORAGE}) {
      EXPECT_TRUE(table->CheckField(slot)) << "field at vtable offset " << slot;
    }
    EXPECT_EQ(msg->currentTime(), kNewYear2023);
    EXPECT_EQ(msg->useCloudStorage(), 1);
    // A null history is written as the text "empty"; a given one is kept verbatim.
    EXPECT_STREQ(msg->colorfulDetectHistory()->c_str(), c.expectedHistory);
    ASSERT_EQ(msg->bestImgArray()->size(), c.images.size());
    for (size_t i = 0; i < c.images.size(); ++i) {
      const flatbuffers::Vector<uint8_t>* data = msg->bestImgArray()->Get(static_cast<flatbuffers::uoffset_t>(i))->data();
      EXPECT_EQ(Bytes(data->begin(), data->end()), c.images[i]);
      // Each stored image must start with the JPEG start-of-image marker 0xFF 0xD8.
      EXPECT_EQ(data->Get(0), 0xFF);
      EXPECT_EQ(data->Get(1), 0xD8);
    }
  }
}

// The sealed message: openssl deciphers it with the shared key and flatc decodes it with
// our schema.
TEST(VerifyMsg, SealedMessageDecodesWithOpensslAndFlatc) {
  installShareKey();
  // One extra zeroed byte keeps the copied key NUL-terminated.
  char key[kShareKeyLength + 1] = {};
  ASSERT_TRUE(copyShareAesKey(key));
  std::vector<Bytes> images{cameraFrameJpeg(9)};
  const Bytes& jpeg = images[0];
  std::optional<std::string> sealed = sealVerifyMsg(images, nullptr, kNewYear2023);
  ASSERT_TRUE(sealed.has_value());
  // The sealed text starts with "flatbuffer@"; substr(11) below drops exactly those 11 characters
  // before decryption.
  ASSERT_EQ(sealed->rfind("flatbuffer@", 0), 0u);

  ScratchDir dir;
  std::string message = opensslDecrypt(key, FIXED_IV, sealed->substr(11));
  ASSERT_FALSE(message.empty());
  dir.write("message.bin", message);
  // flatc writes message.json beside message.bin in the scratch directory, which is read back
  // below.
  runCommand("cd '" + dir.path().string() + "' && flatc --json --strict-json --raw-binary --no-warnings '" KYLD_SOURCE_DIR
             "/src/core/utils/VerifyMsg.fbs' -- message.bin");
  std::ifstream in(dir.path() / "message.json");
  std::stringstream json;
  json << in.rdbuf();
  cJSON* root = cJSON_Parse(json.str().c_str());
  ASSERT_NE(root, nullptr) << json.str().substr(0, 200);
  EXPECT_EQ(cJSON_GetObjectItem(root, "currentTime")->valuedouble, static_cast<double>(kNewYear2023));
  EXPECT_EQ(cJSON_GetObjectItem(root, "useCloudStorage")->valueint, 1);
  EXPECT_STREQ(cJSON_GetObjectItem(root, "colorfulDetectHistory")->valuestring, "empty");
  cJSON* imageArray = cJSON_GetObjectItem(root, "bestImgArray");
  ASSERT_EQ(cJSON_GetArraySize(imageArray), 1);
  cJSON* data = cJSON_GetObjectItem(cJSON_GetArrayItem(imageArray, 0), "data");
  // flatc renders the byte vector as a JSON array of numbers, one per byte, so its length equals
  // the JPEG's.
  ASSERT_EQ(cJSON_GetArraySize(data), static_cast<int>(jpeg.size()));
  EXPECT_EQ(cJSON_GetArrayItem(data, 0)->valueint, 0xFF);
  EXPECT_EQ(cJSON_GetArrayItem(data, 1)->valueint, 0xD8);
  cJSON_Delete(root);
}

// A missing string reads as "(absent)", so the comparison fails with a readable value instead of
// dereferencing null.
std::string text(const flatbuffers::String* field) { return field ? field->str() : "(absent)"; }

// Where the frames came from travels in the message: a camera's facts as the kernel gave them,
// its serial number only as a digest, and for anything else its kind alone.
TEST(VerifyMsg, TheFramesOriginReadsBack) {
  const KyCameraKernelFacts webcam = cameraDriverAnswer("USB webcam").facts();
  // The expected digest is the first 16 hex characters of the SHA-256 of the serial number.
  const std::string serialDigest = sha256Hex(reinterpret_cast<const uint8_t*>(webcam.usbSerial.data()),
                                             webcam.usbSerial.size()).substr(0, 16);
  struct Case {
    KyFrameOrigin origin;
    const char* kind;
  };
  const Case cases[] = {
      {KyFrameOrigin::ofCamera(webcam), "camera"},
      {KyFrameOrigin::videoFile(), "video-file"},
      {KyFrameOrigin::hostSource(), "host-source"},
      {KyFrameOrigin::virtualSubject(), "virtual-subject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Bytes message = build({cameraFrameJpeg(4)}, nullptr, kNewYear2023, &c.origin);
    const VerifyMsg* msg = verified(message);
    ASSERT_NE(msg, nullptr);
    const FrameOrigin* origin = msg->frameOrigin();
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(text(origin->kind()), c.kind);
    // Only camera origins carry driver facts; every other kind must leave driver unset.
    if (c.origin.kind != KyFrameOrigin::Kind::Camera) {
      EXPECT_EQ(origin->driver(), nullptr);
      continue;
    }
    EXPECT_EQ(text(origin->driver()), webcam.driver);
    EXPECT_EQ(text(origin->card()), webcam.card);
    EXPECT_EQ(text(origin->busInfo()), webcam.busInfo);
    EXPECT_EQ(origin->capabilities(), webcam.capabilities);
    EXPECT_EQ(origin->deviceCaps(), webcam.deviceCaps);
    EXPECT_EQ(text(origin->sysfsPath()), webcam.sysfsPath);
    EXPECT_EQ(text(origin->usbVendor()) + ":" + text(origin->usbProduct()), "046d:082d");
    EXPECT_EQ(text(origin->usbSerialDigest()), serialDigest);
    // The raw serial must appear nowhere in the message bytes, only its digest.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data()), message.size()).find(webcam.usbSerial),
              std::string::npos) << "the serial number itself stays on the device";
    ASSERT_NE(origin->pixelFormats(), nullptr);
    EXPECT_EQ(std::vector<uint32_t>(origin->pixelFormats()->begin(), origin->pixelFormats()->end()),
              webcam.pixelFormats);
    EXPECT_TRUE(origin->timestampKnown());
    EXPECT_EQ(origin->timestampFlags(), webcam.timestampFlags);
  }
  // With no origin passed, no origin table is written at all.
  EXPECT_EQ(verified(build({cameraFrameJpeg(4)}, nullptr, kNewYear2023))->frameOrigin(), nullptr)
      << "as library versions before it";
}

// A cloud built before the origin was added verifies and reads every message the library builds
// now: the new table is a trailing field, which its reader skips.
TEST(VerifyMsg, AnOlderCloudsReaderReadsANewMessage) {
  const KyFrameOrigin origins[] = {KyFrameOrigin::ofCamera(cameraDriverAnswer("USB webcam").facts()),
                                   KyFrameOrigin::virtualSubject()};
  for (const KyFrameOrigin& origin : origins) {
    SCOPED_TRACE(kyFrameOriginKindName(origin.kind));
    const std::vector<Bytes> images{cameraFrameJpeg(5), cameraFrameJpeg(6)};
    Bytes message = build(images, R"([{"screen":"#00ff00"}])", kNewYear2023, &origin);
    // The verifier here is limited to a nesting depth of 16 and at most 24 tables.
    flatbuffers::Verifier verifier(message.data(), message.size(), 16, 16 + 8);
    // The before_origin reader comes from the schema without the origin table; it must accept the
    // new buffer and read every older field unchanged.
    ASSERT_TRUE(before_origin::VerifyVerifyMsgBuffer(verifier));
    const before_origin::VerifyMsg* old = before_origin::GetVerifyMsg(message.data());
    EXPECT_EQ(old->currentTime(), kNewYear2023);
    EXPECT_EQ(old->useCloudStorage(), 1);
    EXPECT_STREQ(old->colorfulDetectHistory()->c_str(), R"([{"screen":"#00ff00"}])");
    ASSERT_EQ(old->bestImgArray()->size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      const auto* data = old->bestImgArray()->Get(static_cast<flatbuffers::uoffset_t>(i))->data();
      EXPECT_EQ(Bytes(data->begin(), data->end()), images[i]);
    }
  }
}

TEST(VerifyMsg, NothingIsSealedWithoutASharedKey) {
  // With the key discarded, sealVerifyMsg returns no value rather than an unsealed message.
  discardShareAesKey();
  std::vector<Bytes> images{cameraFrameJpeg(0)};
  EXPECT_FALSE(sealVerifyMsg(images, nullptr, kNewYear2023).has_value());
}
