/*
 * Builds and sends failure reports. upLog checks the process-wide switch and the current certify
 * id, then builds a JSON record with buildLogRecord. It enciphers the record with AES-CBC under
 * LOG_KEY and LOG_IV, Base64-encodes it and hands it to KyLivingHttpClient::requestAsync without
 * waiting. The switch is an atomic flag, and the id is a copy taken under its own mutex.
 */
#include "utils/LogManager.h"

#include <kylivingdetection/KyLivingVersion.h>

#include <atomic>
#include <cjson/cJSON.h>
#include <mutex>
#include <optional>

#include "KyProtocolKeys.h"
#include "utils/KYDeviceUtils.h"
#include "utils/KyLDCommUtil.h"
#include "utils/KyLivingAESUtil.h"
#include "utils/KyLivingHttpClient.h"

namespace {

// Only startUpLog writes it, and only ever true.
std::atomic<bool> isUpLog{false};

// certifyId is replaced whole under the lock, so a record never sees half of it.
std::mutex certifyIdMutex;
std::optional<std::string> certifyId;

std::optional<std::string> currentCertifyId() {
  std::lock_guard<std::mutex> lock(certifyIdMutex);
  return certifyId;
}

// Takes exactly the first 16 bytes of the text, the key and block size of 128-bit AES.
std::vector<uint8_t> bytesOf(const char* text) { return std::vector<uint8_t>(text, text + 16); }

}  // namespace

void LogManager::startUpLog() { isUpLog = true; }

void LogManager::setCertifyId(const std::string& id) {
  std::lock_guard<std::mutex> lock(certifyIdMutex);
  certifyId = id;
}

std::string LogManager::buildLogRecord(const std::string& id, const std::string& text) {
  KyJsonPtr record(cJSON_CreateObject());
  cJSON_AddStringToObject(record.get(), "service", "KyLivingDetection");
  cJSON_AddStringToObject(record.get(), "version", KY_LIVING_SDK_VERSION);
  cJSON_AddStringToObject(record.get(), "platform", "IOS");
  cJSON_AddStringToObject(record.get(), "deviceModel", KYDeviceUtils::getDeviceName().c_str());
  cJSON_AddStringToObject(record.get(), "id", id.c_str());
  cJSON_AddStringToObject(record.get(), "logs", text.c_str());
  cJSON_AddStringToObject(record.get(), "appName", KYDeviceUtils::getAPPName().c_str());
  cJSON_AddStringToObject(record.get(), "currentTime", KyLDCommUtil::getTimeStampStr().c_str());
  // If dict2Json fails, the record is an empty string, which upLog still passes on to be
  // enciphered.
  return KyLDCommUtil::dict2Json(record.get()).value_or("");
}

void LogManager::upLog(const std::string& text) {
  if (!isUpLog) return;
  // A copy taken under the lock, so a concurrent setCertifyId cannot change the id while the
  // record is built.
  std::optional<std::string> id = currentCertifyId();
  if (!id) return;
  std::string record = buildLogRecord(*id, text);
  std::optional<std::vector<uint8_t>> sealed = KyLivingAESUtil::aesCbc128Crypt(
      KyLivingAESUtil::kEncrypt, std::vector<uint8_t>(record.begin(), record.end()), bytesOf(LOG_IV),
      bytesOf(LOG_KEY));
  if (!sealed) return;
  // Base64 keeps the enciphered bytes in text form for the request.
  KyLivingHttpClient::requestAsync(KyLDCommUtil::Base64Encode(*sealed));
}
