// Every public header of the core library in one include: the protocol with the verification
// cloud, configuration and view style, results, the detectors, the landmark engine and the log.
// A host that runs its own capture and screens needs nothing more.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core).
#pragma once

#include <kylivingdetection/KyApplicationInfo.h>
#include <kylivingdetection/KyColor.h>
#include <kylivingdetection/KyFaceRect.h>
#include <kylivingdetection/KyFrameOrigin.h>
#include <kylivingdetection/KyImage.h>
#include <kylivingdetection/KyLandmarkEngine.h>
#include <kylivingdetection/KyLandmarkModel.h>
#include <kylivingdetection/KyLivingConfig.h>
#include <kylivingdetection/KyLivingDelegateManager.h>
#include <kylivingdetection/KyLivingDetectResult.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingDetector.h>
#include <kylivingdetection/KyLivingExport.h>
#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingLog.h>
#include <kylivingdetection/KyLivingProtocol.h>
#include <kylivingdetection/KyLivingVersion.h>
#include <kylivingdetection/KyLivingViewStyle.h>
#include <kylivingdetection/KySampleBuffer.h>
