/*
 * Exposes two public log functions that forward to LogManager: starting the log upload and setting
 * the certify id.
 */
#include <kylivingdetection/KyLivingLog.h>

#include "utils/LogManager.h"

void KyLivingStartUpLog() { LogManager::startUpLog(); }

void KyLivingSetCertifyId(const std::string& certifyId) { LogManager::setCertifyId(certifyId); }
