// The verification cloud's settings on the shared configuration.
#include <kylivingdetection/KyLivingConfig.h>

#include "KyLivingConfigState.h"

// The host and the CA file path are strings, which cannot be atomic, so both share cloudMutex.
// Each setter and getter holds it only while copying its own value.
void KyLivingConfig::SetCloudHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(state_->cloudMutex);
  state_->cloudHost = host;
}

std::string KyLivingConfig::GetCloudHost() const {
  std::lock_guard<std::mutex> lock(state_->cloudMutex);
  return state_->cloudHost;
}

void KyLivingConfig::SetCloudCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->cloudMutex);
  state_->cloudCaFile = path;
}

std::string KyLivingConfig::GetCloudCaFile() const {
  std::lock_guard<std::mutex> lock(state_->cloudMutex);
  return state_->cloudCaFile;
}

// A zero or negative timeout is stored as 1 ms, so the stored value is always positive: 0 becomes
// 1, and -500 also becomes 1. The value is atomic, so no mutex is taken here.
void KyLivingConfig::SetCloudTimeoutMillis(int64_t millis) {
  state_->cloudTimeoutMillis = millis > 0 ? millis : 1;
}

int64_t KyLivingConfig::GetCloudTimeoutMillis() const { return state_->cloudTimeoutMillis; }
