// Every public header of the virtual-subject library in one include, with the session library's
// (KyLivingDetection.h) that it builds on.
//
// Provided by libkylivingdetection-subject, which builds on libkylivingdetection.
#pragma once
#ifdef KYLD_CORE_ONLY
#error "kylivingdetection/KyLivingDetectionSubject.h belongs to libkylivingdetection-subject; this program is built for libkylivingdetection-core alone"
#endif

#include <kylivingdetection/KyLivingDetection.h>

#include <kylivingdetection/KyVirtualSubject.h>
