// What the kernel says about a V4L2 node (KyFrameOrigin.h), read through the kernel seam: the
// capability query, the capture formats, a capture buffer's timestamp flags and the device's
// place in sysfs with the USB device above it.
//
// Threads. Any thread; each call opens the node afresh.
#pragma once

#include <kylivingdetection/KyFrameOrigin.h>

#include "platform/camera/KyCameraKernel.h"

#include <optional>
#include <string>
#include <vector>

// None when the node cannot be opened (`openError` then holds -errno) or answers no capability
// query (it is no V4L2 device).
std::optional<KyCameraKernelFacts> readCameraFacts(const KyCameraKernel& kernel, const std::string& devicePath,
                                                   int* openError = nullptr);

// Whether the node itself captures video (not only metadata, as uvcvideo's second node does).
bool capturesVideo(const KyCameraKernelFacts& facts);

// The V4L2 nodes under /dev ("/dev/video0", ...), in natural order: video2 before video10.
std::vector<std::string> videoNodes(const KyCameraKernel& kernel);
