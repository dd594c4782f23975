// Every public header of the session library in one include: the core's (KyLivingDetectionCore.h)
// and the detection sessions, their screens, the frame sources and the UI thread. With it,
// KyLivingDetectionManager declares the session entry points (startDetect, startDetect2,
// verifyEntry and the session videos) as well.
//
// Provided by libkylivingdetection, the session library; libkylivingdetection-core has none of
// the session's part.
#pragma once
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyLivingDetection.h belongs to libkylivingdetection (the session library); this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyLivingDetectionCore.h>

#include <kylivingdetection/KyDetectionScreenPreview.h>
#include <kylivingdetection/KyFrameSource.h>
#include <kylivingdetection/KyHostScreen.h>
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingSession.h>
#include <kylivingdetection/KyLivingUIThread.h>
