// desktop-host: the detection screen in a desktop window, from the webcam or a video file, with
// the host's own round trip to a verification cloud.
//
//   desktop-host --cloud https://HOST:PORT [--ca-file cert.pem] [--api-key KEY] [--living-type 6235]
//                [--source camera|camera:/dev/videoN|video:FILE]
//
// The program hands its main thread to the library's UI loop, as a desktop application does
// with its event loop: the window is drawn there and the session's callback arrives there.
#include <kylivingdetection/KyHostScreen.h>
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingUIThread.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "../common/CloudRoundTrip.h"

namespace {

// --name value pairs; empty when an argument has no value.
std::optional<std::map<std::string, std::string>> readArguments(int argc, char** argv) {
  std::map<std::string, std::string> values{{"--living-type", "6235"}, {"--source", "camera"}};
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return std::nullopt;
    values[argv[i]] = argv[i + 1];
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::map<std::string, std::string>> args = readArguments(argc, argv);
  if (!args || args->size() > 5 || (*args)["--cloud"].rfind("https://", 0) != 0) {
    std::fputs("usage: desktop-host --cloud https://HOST:PORT [--ca-file PEM] [--api-key KEY] [--living-type N]\n"
               "                    [--source camera|camera:DEVICE|video:FILE]\n",
               stderr);
    return 2;
  }
  const std::string cloudUrl = (*args)["--cloud"];
  const std::string caFile = (*args)["--ca-file"];
  std::string error;
  if (!KyLivingCapture::useSourceText((*args)["--source"], error)) {
    std::fprintf(stderr, "desktop-host: %s\n", error.c_str());
    return 1;
  }
  KyLivingConfig* config = KyLivingDetectionManager::LivingConfigInstance();
  config->SetCloudHost(cloudUrl.substr(8));
  config->SetCloudCaFile(caFile);
  config->SetIsAutoUploadVerifyMsg(true);
  // The session's recording goes to the cloud too, which judges the frames itself: without it the
  // cloud can judge only what the device computed, and a forged message passes.
  config->SetIsUploadSessionVideo(true);

  // The host's server would do this round trip; here the program plays it.
  const KyLivingDetectResult init = KyLivingDetectionManager::verifyInit(std::atoi((*args)["--living-type"].c_str()));
  const CloudRoundTrip cloud(cloudUrl, caFile, (*args)["--api-key"]);
  std::optional<std::string> token;
  if (init.code() == KLD_SUCCESS) token = cloud.requestToken(init.data(), error);
  if (!token) {
    std::fprintf(stderr, "desktop-host: %s\n", init.code() == KLD_SUCCESS ? error.c_str() : init.msg().c_str());
    return 1;
  }

  int status = 1;
  std::shared_ptr<KyHostScreen> window;
  KyLivingUIThread::post([&] {
    window = KyHostScreen::create(KyHostScreen::Kind::DesktopWindow, error, "KyLivingDetection desktop host");
    if (!window) {
      std::fprintf(stderr, "desktop-host: %s\n", error.c_str());
      return KyLivingUIThread::quit();
    }
    KyLivingDetectionManager::startDetect(token.value(), window->viewController(), [&](const KyLivingDetectResult& result) {
      std::printf("%s\n", result.toJson().c_str());
      if (result.code() == KLD_SUCCESS) {
        std::string verdictError;
        std::printf("%s\n", cloud.verdict(result.data(), verdictError).value_or(verdictError).c_str());
        status = 0;
      }
      KyLivingUIThread::quit();
    });
  });
  KyLivingUIThread::run();  // returns when the session ends or the window is closed
  window.reset();
  return status;
}
