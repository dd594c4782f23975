// The library's version, as the initialisation message and getSdkVersion report it.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core);
// header only.
#pragma once

#define KY_LIVING_SDK_VERSION "1.8.1"
