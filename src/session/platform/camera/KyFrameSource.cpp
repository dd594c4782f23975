#include <kylivingdetection/KyFrameSource.h>

KyFrameSource::~KyFrameSource() = default;
