// The endpoints' logic against the library's own protocol code: initialisation messages
// from verifyInit, tokens checked by the library, messages sealed by the library.
#include <gtest/gtest.h>
#include <kylivingdetection/KyLivingConfig.h>

#include <cjson/cJSON.h>

#include "CloudCodec.h"
#include "CloudTestSupport.h"
#include "testsupport/CameraDriverAnswers.h"
#include "utils/AesCipher.h"
#include "utils/CodecUtil.h"
#include "utils/EccKeyAgreement.h"
#include "utils/KyLivingAESUtil.h"
#include "utils/LogManager.h"
#include "utils/MbedtlsContext.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

namespace {

// Calls that pass kClient share one address, so failure counts from those calls build up together;
// the tests that must keep counts apart use addresses of their own.
const std::string kClient = "127.0.0.1";

// Each test gets a service on a fresh database in its own scratch directory.
class CloudServiceTest : public ::testing::Test {
 protected:
  explicit CloudServiceTest(CloudSettings settings = anyActionSettings()) : harness((dir.path() / "cloud.db").string(), settings) {
    // harness.now is the service's clock as the tests control it. It starts at the real time, and
    // tests move it forward by hand to expire tokens or end a pause.
    harness.now = static_cast<int64_t>(time(nullptr));
  }
  // The key type lives on the library's shared instance for the whole process, so it is put back
  // to 0 after each test; otherwise a test that loops over key types would leave a later test on
  // another one.
  void TearDown() override { KyLivingConfig::shareInstance()->SetKyCryptKeyType(0); }

  // Initialises the library for `actions` and has the cloud answer; the token.
  std::string issueToken(int32_t actions = 2) {
    // EXPECT rather than ASSERT: a failed init is reported, and the function still sends whatever
    // data it holds to the cloud.
    KyLivingDetectResult init = KyVerifyProtocol::verifyInit(actions);
    EXPECT_EQ(init.code(), 0) << init.msg();
    CloudReply reply = harness.service->init(init.data(), kClient);
    EXPECT_EQ(codeOf(reply.json), "0000") << reply.json;
    return memberOf(reply.json, "token");
  }

  std::string sealed(const std::vector<std::vector<uint8_t>>& images, const char* history = nullptr,
                     const KyFrameOrigin* origin = nullptr) {
    // The message is stamped with harness.now, the same clock the service judges against; a null
    // origin seals a message that states no frame origin.
    auto message = sealVerifyMsg(images, history, harness.now, origin);
    EXPECT_TRUE(message);
    // An empty message on failure lets the upload go ahead and fail with its own code.
    return message.value_or("");
  }

  // "flatbuffer@" + the Base64 of arbitrary bytes enciphered with the library's shared key.
  static std::string sealedBytes(const std::vector<uint8_t>& bytes) {
    char* text = nullptr;
    // aesEncryption2 allocates `text`, and mFree releases it. If encipherment fails and leaves
    // text null, only the "flatbuffer@" prefix is sent.
    EXPECT_EQ(aesEncryption2(bytes.data(), bytes.size(), kAesKeyShared, &text), 0);
    std::string message = std::string("flatbuffer@") + (text ? text : "");
    mFree(text);
    return message;
  }

  CloudReply upload(const std::string& token, const std::string& message) {
    return harness.service->upload(token, message, kClient);
  }

  // dir must stay declared before harness: members are built in declaration order, and harness's
  // constructor uses dir.path().
  ScratchDir dir;
  ServiceHarness harness;
};

// For each key type, the token must pass the library's own checkToken at the same clock and carry
// the requested actions. It must also match a stored session that expires 300 s after issue, whose
// colour sequence starts with 012 and is 8 or 9 positions long.
TEST_F(CloudServiceTest, IssuesTokensTheLibraryAcceptsForEveryKeyType) {
  for (int32_t keyType : {0, 1, 2, 9}) {
    SCOPED_TRACE(keyType);
    // This changes the shared instance; TearDown puts it back.
    KyLivingConfig::shareInstance()->SetKyCryptKeyType(keyType);
    std::string token = issueToken(1236);
    KyTokenCheck check = KyVerifyProtocol::checkToken(token.c_str(), harness.now);
    ASSERT_TRUE(check.passed()) << check.failure->msg();
    EXPECT_EQ(check.livingType, 1236);
    auto session = harness.store->findSession(token);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->expiresAt, harness.now + 300);
    EXPECT_EQ(session->colours.substr(0, 3), "012");
    EXPECT_GE(session->colours.size(), 8u);
    EXPECT_LE(session->colours.size(), 9u);  // the library samples nine positions at most
    EXPECT_EQ(session->state, "issued");
  }
}

TEST_F(CloudServiceTest, ReplacesAnInvalidActionListByTheDefault) {
  // The replacement is checked through the library's checkToken, so the library itself reads the
  // token as carrying 62.
  std::string token = issueToken(0);
  KyTokenCheck check = KyVerifyProtocol::checkToken(token.c_str(), harness.now);
  ASSERT_TRUE(check.passed());
  EXPECT_EQ(check.livingType, 62);
}

// The same token and message are uploaded twice. The first is judged and stored; the second is
// refused with HTTP 409 Conflict and leaves the record count at 1.
TEST_F(CloudServiceTest, AcceptsAnUploadOnceAndKeepsItsVerdict) {
  auto portrait = portraitJpeg();
  if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  std::string token = issueToken(2);
  std::string message = sealed({*portrait});

  CloudReply first = upload(token, message);
  ASSERT_EQ(codeOf(first.json), "0000") << first.json;
  std::string recId = memberOf(first.json, "recID");
  CloudReply verdict = harness.service->result(recId);
  EXPECT_EQ(memberOf(verdict.json, "verdict"), "pass") << verdict.json;

  CloudReply replay = upload(token, message);
  EXPECT_EQ(codeOf(replay.json), "1004");
  EXPECT_EQ(replay.status, 409);
  EXPECT_EQ(harness.store->countRecords(), 1);
  // No log line may contain the token's text, including lines written for the refused replay.
  for (const auto& line : harness.logLines) {
    EXPECT_EQ(line.find(token), std::string::npos) << "a token reached the log: " << line;
  }
}

TEST_F(CloudServiceTest, FailsAColourfulSessionWithoutColourEvidence) {
  auto portrait = portraitJpeg();
  if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  // A session issued for 62 actions needs colour evidence: the upload is accepted for judging but
  // fails, and the verdict names the empty history.
  std::string token = issueToken(62);
  CloudReply reply = upload(token, sealed({*portrait}));  // history "empty"
  ASSERT_EQ(codeOf(reply.json), "0000");
  CloudReply verdict = harness.service->result(memberOf(reply.json, "recID"));
  EXPECT_EQ(memberOf(verdict.json, "verdict"), "fail");
  EXPECT_NE(verdict.json.find("history is empty"), std::string::npos) << verdict.json;
}

// A cloud that requires a physical camera judges the frames' origin the message states, with the
// device's own rules, and refuses every other source with its reason; every record says where
// the frames came from, whether or not the cloud requires a camera.
class CameraPolicyTest : public CloudServiceTest {
 protected:
  // Only the camera requirement differs from anyActionSettings.
  static CloudSettings requiringCamera(bool required) {
    CloudSettings settings = anyActionSettings();
    settings.judgement.requireCamera = required;
    return settings;
  }
  // true by default; WithoutCameraPolicyTest passes false and reuses verdictOf with the
  // requirement off.
  explicit CameraPolicyTest(bool required = true) : CloudServiceTest(requiringCamera(required)) {}

  // The result endpoint's answer for a message of `origin` (none: a library before it). Each from
  // an address of its own: refused verdicts count against their sender's address.
  std::string verdictOf(const std::optional<KyFrameOrigin>& origin) {
    // *portrait is dereferenced below without a check, so every caller skips its test first when
    // the photograph is missing.
    auto portrait = portraitJpeg();
    const std::string token = issueToken(2);
    const std::string client = "10.0.0." + std::to_string(++clients_);
    CloudReply reply =
        harness.service->upload(token, sealed({*portrait}, nullptr, origin ? &*origin : nullptr), client);
    EXPECT_EQ(codeOf(reply.json), "0000") << reply.json;
    return harness.service->result(memberOf(reply.json, "recID")).json;
  }

 private:
  int clients_ = 0;
};

class WithoutCameraPolicyTest : public CameraPolicyTest {
 protected:
  WithoutCameraPolicyTest() : CameraPolicyTest(false) {}
};

// The reasons of a result answer, and a member of its frameSource.
std::vector<std::string> reasonsOf(const std::string& json) {
  std::vector<std::string> reasons;
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* reason = nullptr;
  // cJSON_ArrayForEach does nothing on a null array, so an answer without "reasons" yields an
  // empty list.
  cJSON_ArrayForEach(reason, cJSON_GetObjectItem(root, "reasons")) reasons.emplace_back(reason->valuestring);
  cJSON_Delete(root);
  return reasons;
}

std::string frameSourceMember(const std::string& json, const char* name) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItem(cJSON_GetObjectItem(root, "frameSource"), name);
  // Answers "(absent)" when frameSource or the member is missing or not a string, so cases can
  // expect absence as an ordinary value.
  std::string value = cJSON_IsString(item) ? item->valuestring : "(absent)";
  cJSON_Delete(root);
  return value;
}

TEST_F(CameraPolicyTest, OnlyAPhysicalCameraPassesAndEveryOtherSourceIsRefusedWithItsReason) {
  if (!portraitJpeg()) GTEST_SKIP() << "the portrait photograph is not installed";
  struct Case {
    const char* what;
    std::optional<KyFrameOrigin> origin;
    const char* kind;
    const char* cameraClass;
    const char* reason;  // null: passes
  };
  // Each row name selects one of the recorded driver answers in the test support, and facts()
  // gives the kernel facts that are sealed as the camera's origin.
  auto camera = [](const char* row) { return KyFrameOrigin::ofCamera(cameraDriverAnswer(row).facts()); };
  const Case cases[] = {
      {"USB webcam", camera("USB webcam"), "camera", "physical", nullptr},
      {"laptop camera", camera("laptop camera"), "camera", "physical", nullptr},
      {"loopback device", camera("loopback device with"), "camera", "virtual",
       "source: the camera is a virtual one: a loopback driver: a program writes its frames"},
      {"renamed loopback device", camera("loopback device renamed"), "camera", "virtual",
       "source: the camera is a virtual one: a loopback driver: a program writes its frames"},
      {"vivid", camera("software test driver vivid"), "camera", "virtual",
       "source: the camera is a virtual one: a software test driver: it makes its frames up"},
      {"infrared camera", camera("its infrared camera"), "camera", "infrared-only",
       "source: the camera is an infrared one: it offers grey pictures only: an infrared camera"},
      {"video file", KyFrameOrigin::videoFile(), "video-file", "(absent)",
       "source: the frames came from a video file, not a camera"},
      {"host's source", KyFrameOrigin::hostSource(), "host-source", "(absent)",
       "source: the frames came from the host's own source, not a camera the library opened"},
      {"virtual subject", KyFrameOrigin::virtualSubject(), "virtual-subject", "(absent)",
       "source: the frames came from the virtual subject, not a camera"},
      {"a library before the origin was sealed", std::nullopt, "unstated", "(absent)",
       "source: the message does not say where its frames came from"},
  };
  // Each case must produce exactly one reason, either its refusal or "all checks passed", so no
  // other check may fail beside the source check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string json = verdictOf(c.origin);
    EXPECT_EQ(memberOf(json, "verdict"), c.reason ? "fail" : "pass") << json;
    const std::vector<std::string> expected{c.reason ? c.reason : "all checks passed"};
    EXPECT_EQ(reasonsOf(json), expected);
    EXPECT_EQ(frameSourceMember(json, "kind"), c.kind);
    EXPECT_EQ(frameSourceMember(json, "class"), c.cameraClass);
  }
  // The metrics count the refusals under their check's fixed name.
  EXPECT_NE(harness.service->metrics().render(0).find("check=\"source\"} 8"), std::string::npos)
      << harness.service->metrics().render(0);
}

TEST_F(WithoutCameraPolicyTest, TheRecordSaysWhereTheFramesCameFromAndNothingIsRefusedForIt) {
  if (!portraitJpeg()) GTEST_SKIP() << "the portrait photograph is not installed";
  // With no camera required, a virtual camera still passes, while the record keeps its class,
  // driver and bus.
  const std::string loopback = verdictOf(KyFrameOrigin::ofCamera(cameraDriverAnswer("loopback device with").facts()));
  EXPECT_EQ(memberOf(loopback, "verdict"), "pass") << loopback;
  EXPECT_EQ(frameSourceMember(loopback, "class"), "virtual");
  EXPECT_EQ(frameSourceMember(loopback, "driver"), "v4l2 loopback");
  EXPECT_EQ(frameSourceMember(loopback, "bus"), "platform:v4l2loopback-000");
  const std::string webcam = verdictOf(KyFrameOrigin::ofCamera(cameraDriverAnswer("USB webcam").facts()));
  EXPECT_EQ(frameSourceMember(webcam, "card"), "HD Pro Webcam C920");
  EXPECT_EQ(frameSourceMember(webcam, "usbVendor") + ":" + frameSourceMember(webcam, "usbProduct"), "046d:082d");
  // The serial number reaches the record only as a 16-character digest, and its clear text must
  // not appear anywhere in the answer.
  EXPECT_EQ(frameSourceMember(webcam, "usbSerialDigest").size(), 16u);
  EXPECT_EQ(webcam.find("7A1B2C3D"), std::string::npos) << "the cloud never sees the serial number";
  // A message without an origin is still recorded, with kind "unstated".
  EXPECT_EQ(frameSourceMember(verdictOf(std::nullopt), "kind"), "unstated");
}

// A camera's texts are the sender's: what cannot be stored as text is replaced, and an origin
// larger than any kernel's answer is refused as unreadable, like an oversized image.
TEST_F(WithoutCameraPolicyTest, TheSendersTextsAreBoundedAndStoredSafely) {
  if (!portraitJpeg()) GTEST_SKIP() << "the portrait photograph is not installed";
  KyCameraKernelFacts odd = cameraDriverAnswer("USB webcam").facts();
  // The bytes 0xff, 0xfe and 0x01 each become "?", giving three question marks, while the quote is
  // kept and survives as an ordinary character of the JSON string.
  odd.card = "Cam\xff\xfe\x01\"era";
  const std::string json = verdictOf(KyFrameOrigin::ofCamera(odd));
  EXPECT_EQ(memberOf(json, "verdict"), "pass") << json;
  EXPECT_EQ(frameSourceMember(json, "card"), "Cam???\"era");

  KyCameraKernelFacts huge = cameraDriverAnswer("USB webcam").facts();
  // Only the sysfs path is oversized; every other fact is the webcam's, so the refusal comes from
  // the path's 2000 bytes alone.
  huge.sysfsPath.assign(2000, 'x');
  const std::string token = issueToken(2);
  const KyFrameOrigin origin = KyFrameOrigin::ofCamera(huge);
  // The upload is refused as a whole, with no record and no verdict to read back.
  EXPECT_EQ(codeOf(upload(token, sealed({*portraitJpeg()}, nullptr, &origin)).json), "1005");
}

TEST_F(CloudServiceTest, AnswersResultQueriesForUnknownRecords) {
  // Three cases: an unknown id of ordinary length, no id, and a 100-character id. The overlong id
  // gets the same code as a missing one.
  EXPECT_EQ(codeOf(harness.service->result(std::string("nope")).json), "1007");
  EXPECT_EQ(codeOf(harness.service->result(std::nullopt).json), "1001");
  EXPECT_EQ(codeOf(harness.service->result(std::string(100, 'x')).json), "1001");
}

// A log record's clear text enciphered with the development log key, as the library posts it.
std::string sealedLogRecord(const std::string& clearText) {
  // The clear text is enciphered with AES-CBC-128 under the log key and IV from the development
  // keys, then Base64-encoded. If encryption fails the result is an empty string, which the test
  // asserts against.
  std::vector<uint8_t> clear(clearText.begin(), clearText.end());
  CloudKeys keys = CloudKeys::load(devKeysDir());
  auto sealedRecord = KyLivingAESUtil::aesCbc128Crypt(
      KyLivingAESUtil::kEncrypt, clear, std::vector<uint8_t>(keys.logIv().begin(), keys.logIv().end()),
      std::vector<uint8_t>(keys.logKey().begin(), keys.logKey().end()));
  return sealedRecord ? base64Text(*sealedRecord) : "";
}

TEST_F(CloudServiceTest, StoresLogRecordsTheLibraryEnciphers) {
  // The record is built by the library's own LogManager, with non-ASCII text in it, so the cloud
  // must read the library's record format as it is.
  const std::string sealedRecord = sealedLogRecord(LogManager::buildLogRecord("C1", "异常:  code = 3"));
  ASSERT_FALSE(sealedRecord.empty());
  EXPECT_EQ(codeOf(harness.service->push(sealedRecord, kClient).json), "0000");
  // Base64 that does not decipher to a record, and a missing field, get different codes. Both come
  // from another address than kClient, and only the first push is stored.
  EXPECT_EQ(codeOf(harness.service->push(std::string("bm90IGEgcmVjb3Jk"), "10.0.0.9").json), "1005");
  EXPECT_EQ(codeOf(harness.service->push(std::nullopt, "10.0.0.9").json), "1001");
  EXPECT_EQ(harness.store->countLogs(), 1);
}

// ---- Hostile initialisation messages ------------------------------------------------------

// The facts of an initialisation message with a fresh device key; `edit` changes them.
std::string initJson(const std::string& deviceId, const std::function<void(cJSON*)>& edit = {}) {
  // A fresh key pair for each message: getEccPubKey must give the 65-byte uncompressed point, 04
  // then X then Y of 32 bytes each, written into otPK as 130 hex digits.
  MbedtlsMpi d;
  MbedtlsEcpPoint q;
  EXPECT_EQ(genEccKeyPair(d.get(), q.get()), 0);
  uint8_t* point = nullptr;
  EXPECT_EQ(getEccPubKey(q.get(), &point), 65);
  char* hex = hexEncode(point, 65);
  mFree(point);
  cJSON* o = cJSON_CreateObject();
  // Every member the service reads is present and well-formed, so each case's edit changes exactly
  // one thing.
  for (const char* name : {"sdkVersion", "osVersion", "deviceModel", "appName", "platform", "bundleId"}) {
    cJSON_AddStringToObject(o, name, "x");
  }
  cJSON_AddBoolToObject(o, "isRoot", false);
  cJSON_AddStringToObject(o, "deviceId", deviceId.c_str());
  cJSON_AddNumberToObject(o, "livingType", 2);
  cJSON_AddNumberToObject(o, "useStrictMode", 0);
  cJSON_AddStringToObject(o, "eccPubKeyType", "DEFAULT");
  cJSON_AddStringToObject(o, "otPK", hex);
  mFree(hex);
  // `edit` runs on the finished object, so it can replace or delete any member before printing.
  if (edit) edit(o);
  char* text = cJSON_PrintUnformatted(o);
  std::string json = text;
  cJSON_free(text);
  cJSON_Delete(o);
  return json;
}

// The type name in the header and the key used to encipher are chosen separately, so a case can
// make them disagree.
std::string framed(const std::string& json, const std::string& key, const std::string& typeName = "DEFAULT") {
  CloudKeys keys = CloudKeys::load(devKeysDir());
  return "@IOS,2,8,0," + typeName + "@" + base64Text(encipher(key, keys.fixedIv(), json));
}

// Replaces an existing member by name; when the member is absent, nothing is added.
void setString(cJSON* o, const char* name, const std::string& value) {
  cJSON_ReplaceItemInObjectCaseSensitive(o, name, cJSON_CreateString(value.c_str()));
}

TEST_F(CloudServiceTest, AnswersHostileInitialisationMessagesAlike) {
  CloudKeys keys = CloudKeys::load(devKeysDir());
  const std::string defaultKey = keys.fixedKey(0);
  std::string offCurve = initJson("Dev1");
  auto otPK = offCurve.find("\"otPK\":\"04");
  // "\"otPK\":\"04" is 10 characters long, so otPK + 10 is the first hex digit of X, and otPK + 20
  // the eleventh of its 64. Swapping that digit between a and b, or setting it to a, changes X and
  // leaves Y as it was.
  offCurve[otPK + 20] = offCurve[otPK + 20] == 'a' ? 'b' : 'a';  // X changes, Y stays: off the curve
  struct Case {
    const char* name;
    std::optional<std::string> initMsg;
    const char* code;
  } cases[] = {
      {"valid", framed(initJson("DevOk"), defaultKey), "0000"},
      {"no field", std::nullopt, "1001"},
      {"empty field", std::string(), "1001"},
      {"huge field", std::string(20000, 'A'), "1001"},
      {"no frame", std::string("hello"), "1005"},
      {"unknown key type", framed(initJson("Dev2"), defaultKey, "OTHER"), "1005"},
      {"bad Base64", std::string("@IOS,2,8,0,DEFAULT@abc$def="), "1005"},
      {"wrong fixed key", framed(initJson("Dev3"), keys.fixedKey(1)), "1005"},
      {"type differs from the header", framed(initJson("Dev4"), keys.fixedKey(1), "SH_CA"), "1005"},
      {"point off the curve", framed(offCurve, defaultKey), "1005"},
      {"short point", framed(initJson("Dev5", [](cJSON* o) { setString(o, "otPK", "04abcd"); }), defaultKey), "1005"},
      {"device id with a separator",
       framed(initJson("Dev6", [](cJSON* o) { setString(o, "deviceId", "a_b"); }), defaultKey), "1005"},
      {"missing member",
       framed(initJson("Dev7", [](cJSON* o) { cJSON_DeleteItemFromObject(o, "isRoot"); }), defaultKey), "1005"},
      {"huge member",
       framed(initJson("Dev8", [](cJSON* o) { setString(o, "appName", std::string(1000, 'a')); }), defaultKey),
       "1005"},
      {"not JSON", framed("not json at all", defaultKey), "1005"},
  };
  std::optional<std::string> unreadableAnswer;
  int client = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case comes from its own address, so the many refusals in this table never add up to a
    // pause for one sender.
    CloudReply reply = harness.service->init(c.initMsg, "10.0.0." + std::to_string(++client));
    EXPECT_EQ(codeOf(reply.json), c.code) << reply.json;
    if (std::string(c.code) != "1005") continue;
    if (!unreadableAnswer) unreadableAnswer = reply.json;
    EXPECT_EQ(reply.json, *unreadableAnswer) << "every unreadable message gets the same answer";
  }
}

// ---- Hostile uploads --------------------------------------------------------------------------

class HostileUploadTest : public CloudServiceTest {
 protected:
  // The failure limit is raised to 1000, and the message size is capped at 1 MiB (1u << 20), so
  // the "huge message" case of 2u << 20 bytes, 2 MiB, is over the cap.
  static CloudSettings settings() {
    CloudSettings s = anyActionSettings();
    s.failures.maxFailures = 1000;  // this table is about answers, not about the slowdown
    s.maxVerifyMsgBytes = 1u << 20;
    return s;
  }
  HostileUploadTest() : CloudServiceTest(settings()) {}
};

// Each image is four bytes, a JPEG start marker and an end marker, so the buffer is well-formed
// but judged "fail". keepBytes cuts it short, as with 40 bytes in the truncated case.
std::vector<uint8_t> verifyBuffer(size_t imageCount, size_t keepBytes = SIZE_MAX) {
  std::vector<std::vector<uint8_t>> images(imageCount, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
  auto builder = makeVerifyMsgBuilder();
  buildVerifyMsg(builder, images, nullptr, 1700000000);
  const uint8_t* data = builder.GetBufferPointer();
  return std::vector<uint8_t>(data, data + std::min<size_t>(builder.GetSize(), keepBytes));
}

TEST_F(HostileUploadTest, AnswersEachWithItsCodeAndUnreadableOnesAlike) {
  struct Case {
    const char* name;
    std::function<std::pair<std::optional<std::string>, std::optional<std::string>>()> request;
    const char* code;
  };
  // The token is issued when the case runs, inside the loop, not when the table is built, so each
  // case seals against the session issued just before it.
  auto withToken = [this](std::function<std::string()> message) {
    return [this, message] {
      std::string token = issueToken(2);
      return std::make_pair(std::optional<std::string>(token), std::optional<std::string>(message()));
    };
  };
  const std::vector<Case> cases = {
      {"no token", [] { return std::make_pair(std::optional<std::string>(), std::optional<std::string>("x")); }, "1001"},
      {"no message", [this] { return std::make_pair(std::optional<std::string>(issueToken()), std::optional<std::string>()); }, "1001"},
      {"huge token", [] { return std::make_pair(std::optional<std::string>(std::string(5000, 'A')), std::optional<std::string>("x")); }, "1001"},
      {"huge message", withToken([] { return std::string(2u << 20, 'A'); }), "1001"},
      {"unknown token", [] { return std::make_pair(std::optional<std::string>("bm9wZQ=="), std::optional<std::string>("x")); }, "1002"},
      {"bad Base64", withToken([] { return std::string("flatbuffer@ab$d"); }), "1005"},
      {"Base64 of no block", withToken([] { return std::string("flatbuffer@YWJj"); }), "1005"},
      {"wrong key", [this] {
         std::string token = issueToken(2);
         issueToken(2);  // the library now holds another session's key
         return std::make_pair(std::optional<std::string>(token),
                               std::optional<std::string>(sealedBytes(verifyBuffer(1))));
       }, "1005"},
      {"truncated buffer", withToken([] { return sealedBytes(verifyBuffer(1, 40)); }), "1005"},
      {"random bytes", withToken([] { return sealedBytes(std::vector<uint8_t>(300, 0x5A)); }), "1005"},
      {"too many images", withToken([] { return sealedBytes(verifyBuffer(40)); }), "1005"},
  };
  std::optional<std::string> unreadableAnswer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [token, message] = c.request();
    CloudReply reply = harness.service->upload(token, message, kClient);
    EXPECT_EQ(codeOf(reply.json), c.code) << reply.json;
    if (std::string(c.code) != "1005") continue;
    if (!unreadableAnswer) unreadableAnswer = reply.json;
    EXPECT_EQ(reply.json, *unreadableAnswer);
  }
  // Not one of these uploads may leave a record, whatever the step at which it was refused.
  EXPECT_EQ(harness.store->countRecords(), 0);
}

TEST_F(HostileUploadTest, RefusesExpiredAndReplayedTokens) {
  std::string expired = issueToken(2);
  std::string used = issueToken(2);
  std::string message = sealedBytes(verifyBuffer(1));
  EXPECT_EQ(codeOf(upload(used, message).json), "0000");  // a well-formed message, judged "fail"
  EXPECT_EQ(codeOf(upload(used, message).json), "1004");
  // 301 s is past the 300-second lifetime seen at issue, so the token that was never used is now
  // expired.
  harness.now += 301;
  EXPECT_EQ(codeOf(upload(expired, message).json), "1003");
  // Only the first upload of `used` was stored.
  EXPECT_EQ(harness.store->countRecords(), 1);
}

// The policy, not the device, decides which actions a token carries.
class PolicyTest : public ::testing::Test {
 protected:
  // Each call builds its own harness on a new, numbered database file, so earlier cases leave no
  // sessions or limits behind. The policy text must parse, since the result is dereferenced
  // without a check.
  int64_t issuedActions(const std::string& policy, int64_t defaults, int32_t requested) {
    CloudSettings settings;
    std::string error;
    settings.issue.accepted = *ActionPolicy::parse(policy, error);
    settings.issue.defaultActions = defaults;
    ServiceHarness harness((dir.path() / ("cloud-" + std::to_string(++databases) + ".db")).string(), settings);
    KyLivingDetectResult init = KyVerifyProtocol::verifyInit(requested);
    CloudReply reply = harness.service->init(init.data(), kClient);
    EXPECT_EQ(codeOf(reply.json), "0000") << reply.json;
    return std::stoll(memberOf(reply.json, "livingType"));
  }
  ScratchDir dir;
  int databases = 0;
};

// The device's request is issued only when the policy accepts it; otherwise the configured default
// is issued. Under "colour+1", a request for 2 becomes 62 and a request for 25 becomes 625, while
// "any" issues 2 as asked.
TEST_F(PolicyTest, TheCloudChoosesTheActionsWhateverTheDeviceAsks) {
  struct Case {
    const char* policy;
    int64_t defaults;
    int32_t requested;
    int64_t issued;
  } cases[] = {
      {"colour+1", 62, 6235, 6235}, {"colour+1", 62, 62, 62}, {"colour+1", 62, 2, 62},     {"colour+1", 62, 6, 62},
      {"colour+1", 625, 25, 625},   {"any", 62, 2, 2},        {"625,6235", 625, 62, 625}, {"625,6235", 625, 6235, 6235},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + " asked " + std::to_string(c.requested));
    EXPECT_EQ(issuedActions(c.policy, c.defaults, c.requested), c.issued);
  }
}

TEST(ActionPolicyText, RefusesWhatIsNoPolicy) {
  std::string error;
  // Refused: empty text, a word alone, a trailing comma, a single unaccepted digit, a five-digit
  // list, a non-digit item, and 0. A comma-separated list of accepted action lists parses.
  for (const char* text : {"", "colour", "62,", "7", "12345", "6,x", "0"}) {
    EXPECT_FALSE(ActionPolicy::parse(text, error)) << text;
  }
  EXPECT_TRUE(ActionPolicy::parse("6235,62", error));
}

TEST_F(CloudServiceTest, LimitsTheLogRecordsOneAddressMayPush) {
  // Valid records: a flood of them fills the database as surely as invalid ones would.
  const std::string record = sealedLogRecord(R"({"service":"KyLivingDetection"})");
  // From one address, 60 pushes are accepted and the 61st is refused. Another address is
  // unaffected, and 61 s later the first may push again. The store then holds 60 + 1 + 1 = 62
  // records.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(codeOf(harness.service->push(record, "10.4.4.4").json), "0000") << i;
  EXPECT_EQ(codeOf(harness.service->push(record, "10.4.4.4").json), "1006");
  EXPECT_EQ(codeOf(harness.service->push(record, "10.5.5.5").json), "0000");
  harness.now += 61;
  EXPECT_EQ(codeOf(harness.service->push(record, "10.4.4.4").json), "0000");
  EXPECT_EQ(harness.store->countLogs(), 62);
}

TEST_F(CloudServiceTest, SlowsDownAnAddressThatKeepsFailingAndNoOneElse) {
  // Five unknown-token failures from one address make the sixth call return 1006 with HTTP 429 Too
  // Many Requests. Another address still gets the ordinary answer, and 121 s later the first one
  // does too.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(codeOf(harness.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.1.1.1").json), "1002");
  }
  EXPECT_EQ(codeOf(harness.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.1.1.1").json), "1006");
  EXPECT_EQ(harness.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.1.1.1").status, 429);
  EXPECT_EQ(codeOf(harness.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.9.9.9").json), "1002");
  harness.now += 121;
  EXPECT_EQ(codeOf(harness.service->upload(std::string("bm9wZQ=="), std::string("x"), "10.1.1.1").json), "1002");
}

TEST_F(CloudServiceTest, FailuresNamingADeviceNeverPauseThatDevice) {
  // An attacker who read a victim's device id sends unreadable messages claiming it, and
  // replays used tokens: the attacker's address is paused, the victim is not.
  KyLivingDetectResult victim = KyVerifyProtocol::verifyInit(2);
  // The token is used once first, so every later upload that names it fails.
  std::string used = issueToken(2);
  EXPECT_EQ(codeOf(harness.service->upload(used, sealedBytes(verifyBuffer(1)), "10.2.2.2").json), "0000");
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(codeOf(harness.service->upload(used, std::string("flatbuffer@YWJj"), "10.6.6.6").json), "0000");
  }
  // The sixth failure pauses 10.6.6.6. The device's init from a third address still succeeds, and
  // exactly one subject is paused.
  EXPECT_EQ(codeOf(harness.service->upload(used, std::string("flatbuffer@YWJj"), "10.6.6.6").json), "1006");
  EXPECT_EQ(codeOf(harness.service->init(victim.data(), "10.3.3.3").json), "0000");
  EXPECT_EQ(harness.service->pausedSubjects(), 1u);
}

}  // namespace
