#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingVersion.h>

#include "utils/VerifyProtocol.h"

// The core half of the entry API: configuration, the initialisation message and the version.
// Sessions and their videos belong to the session library (KyLivingDetectionManagerSession.cpp).

KyLivingConfig* KyLivingDetectionManager::LivingConfigInstance() { return KyLivingConfig::shareInstance(); }

KyLivingViewStyle* KyLivingDetectionManager::LivingViewStyleInstance() { return KyLivingViewStyle::shareInstance(); }

KyLivingDetectResult KyLivingDetectionManager::verifyInit(int32_t livingType) {
  return KyVerifyProtocol::verifyInit(livingType);
}

std::string KyLivingDetectionManager::getSdkVersion() { return KY_LIVING_SDK_VERSION; }
