// The values behind KyLivingConfig, shared by its two sources (flags, the cloud's settings).
#pragma once

#include <kylivingdetection/KyLivingConfig.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct KyLivingConfig::State {
  std::atomic<bool> isAutoUploadVerifyMsg;
  std::atomic<bool> isRecordLdtVideo;
  std::atomic<bool> isDeleteVideoInNext;
  std::atomic<bool> useStrictMode;
  std::atomic<bool> isSaveImgEveryType;
  std::atomic<bool> isUploadSessionVideo;
  std::atomic<bool> isAllowVirtualCamera;
  std::atomic<int32_t> cryptKeyType;

  mutable std::mutex cloudMutex;
  std::string cloudHost;
  std::string cloudCaFile;
  std::atomic<int64_t> cloudTimeoutMillis{60000};
};
