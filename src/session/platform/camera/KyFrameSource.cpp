/*
 * Default behaviour shared by frame sources: a defaulted destructor and a host origin.
 */
#include <kylivingdetection/KyFrameSource.h>

KyFrameSource::~KyFrameSource() = default;

KyFrameOrigin KyFrameSource::origin() const { return KyFrameOrigin::hostSource(); }
