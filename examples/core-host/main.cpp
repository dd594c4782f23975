// core-host: the initialisation message and nothing more, from the core library alone (no
// screens, camera or video libraries are loaded). A host whose own server talks to the cloud
// starts here; the session itself needs the session library.
//
//   core-host [LIVING_TYPE]     prints the initialisation message for the action list
#include <kylivingdetection/KyLivingDetectionManager.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int32_t livingType = argc > 1 ? std::atoi(argv[1]) : 6235;
  const KyLivingDetectResult init = KyLivingDetectionManager::verifyInit(livingType);
  if (init.code() != KLD_SUCCESS) {
    std::fprintf(stderr, "core-host: %s (%s)\n", init.msg().c_str(), init.getCodeStr().c_str());
    return 1;
  }
  std::printf("KyLivingDetection %s\n%s\n", KyLivingDetectionManager::getSdkVersion().c_str(), init.data().c_str());
  return 0;
}
