// headless-host: one detection session without a display, as a service or a test of a host
// would run it, printed as one JSON line.
//
//   headless-host --cloud https://127.0.0.1:8443 [--ca-file cert.pem] [--api-key KEY]
//                 [--living-type 6235] [--source virtual|video:FILE|camera[:DEVICE]] [--out DIR]
//
// The session's screen is drawn headless on a UI thread that the library runs itself; the main
// thread waits for the result. With the virtual subject a calibrated portrait stands before the "camera" and does
// what the screen asks. Exit status 0 when the session passed and the cloud's verdict is a pass.
#include <kylivingdetection/KyHostScreen.h>
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingSession.h>
#include <kylivingdetection/KyLivingUIThread.h>
#include <kylivingdetection/KyVirtualSubject.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "../common/CloudRoundTrip.h"

namespace {

struct Options {
  std::string cloud;
  std::string caFile;
  std::string apiKey;  // the host server's key for the cloud's result endpoint
  int32_t livingType = 6235;
  std::string source = "virtual";
  std::string out;
};

int usage(FILE* to, int status) {
  std::fputs("usage: headless-host --cloud https://HOST:PORT [--ca-file PEM] [--api-key KEY] [--living-type N]\n"
             "                     [--source virtual|video:FILE|camera[:DEVICE]] [--out DIR]\n",
             to);
  return status;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--cloud") options.cloud = value;
    else if (name == "--ca-file") options.caFile = value;
    else if (name == "--api-key") options.apiKey = value;
    else if (name == "--living-type") options.livingType = std::atoi(value.c_str());
    else if (name == "--source") options.source = value;
    else if (name == "--out") options.out = value;
    else return std::nullopt;
  }
  if (options.cloud.rfind("https://", 0) != 0) return std::nullopt;
  return options;
}

// What stands before the camera; the subject's watch hook when it is a virtual one.
bool chooseSource(const std::string& source, std::optional<KyVirtualSubject>& subject, KySubjectRig& rig,
                  std::string& error) {
  if (source != "virtual") return KyLivingCapture::useSourceText(source, error);
  subject = KyVirtualSubject::prepare("", error);
  if (!subject) return false;
  rig = subject->rig(KySubjectKind::Genuine, 1);
  KyLivingCapture::useFrameSource(rig.source);
  return true;
}

// Runs the session on a UI thread of the library's own; this thread waits for the result.
std::optional<KyLivingDetectResult> runSession(const std::string& token, const KySubjectRig& rig, std::string& error) {
  auto promise = std::make_shared<std::promise<KyLivingDetectResult>>();
  std::future<KyLivingDetectResult> answered = promise->get_future();
  std::shared_ptr<KyHostScreen> screen;
  std::shared_ptr<KyLivingTimer> watch;
  KyLivingUIThread::startOwnThread();
  // Screens are made, used and dropped on the UI thread only.
  KyLivingUIThread::postAndWait([&] {
    screen = KyHostScreen::create(KyHostScreen::Kind::Headless, error);
    if (!screen) return;
    KyLivingDetectionManager::startDetect2(token, screen->viewController(), [promise](const KyLivingDetectResult& answer) {
      promise->set_value(answer);
    }, 2);
    // A virtual subject watches the screen as often as a display refreshes.
    if (!rig.watch) return;
    watch = KyLivingUIThread::addTimer(std::chrono::milliseconds(16), true, [&rig] {
      if (std::optional<KyLivingSessionState> state = KyLivingSession::current()) rig.watch(*state);
    });
  });
  std::optional<KyLivingDetectResult> result;
  if (screen && answered.wait_for(std::chrono::minutes(3)) == std::future_status::ready) {
    result = answered.get();
  } else if (screen) {
    error = "no result within three minutes";
  }
  KyLivingUIThread::postAndWait([&] {
    if (watch) watch->invalidate();
    screen.reset();
  });
  KyLivingUIThread::stopOwnThread();
  return result;
}

std::string jsonText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return usage(stdout, 0);
  std::optional<Options> options = parse(argc, argv);
  if (!options) return usage(stderr, 2);

  KyLivingConfig* config = KyLivingDetectionManager::LivingConfigInstance();
  config->SetCloudHost(options->cloud.substr(8));  // the device uploads to the same cloud
  config->SetCloudCaFile(options->caFile);
  config->SetIsAutoUploadVerifyMsg(true);
  // The session's recording goes to the cloud too, which judges the frames itself: without it the
  // cloud can judge only what the device computed, and a forged message passes.
  config->SetIsUploadSessionVideo(true);
  // Nobody sees a headless screen flash: the notice before the colour check would only wait.
  KyLivingDetectionManager::LivingViewStyleInstance()->setPhotosensitivityNotice(false);
  if (!options->out.empty()) {
    config->SetIsRecordLdtVideo(true);
    KyLivingDetectionManager::SetLdtVideoRootDirectory(options->out);
  }

  std::string error;
  std::optional<KyVirtualSubject> subject;
  KySubjectRig rig;
  if (!chooseSource(options->source, subject, rig, error)) {
    std::fprintf(stderr, "headless-host: %s\n", error.c_str());
    return 1;
  }
  const KyLivingDetectResult init = KyLivingDetectionManager::verifyInit(options->livingType);
  if (init.code() != KLD_SUCCESS) {
    std::fprintf(stderr, "headless-host: initialisation failed: %s\n", init.msg().c_str());
    return 1;
  }
  const CloudRoundTrip cloud(options->cloud, options->caFile, options->apiKey);
  std::optional<std::string> token = cloud.requestToken(init.data(), error);
  if (!token) {
    std::fprintf(stderr, "headless-host: %s\n", error.c_str());
    return 1;
  }
  std::optional<KyLivingDetectResult> result = runSession(*token, rig, error);
  if (!result) {
    std::fprintf(stderr, "headless-host: %s\n", error.c_str());
    return 1;
  }
  // With automatic upload on, a passed session's data is the cloud's record id.
  std::string verdict = "null";
  if (result->code() == KLD_SUCCESS) verdict = cloud.verdict(result->data(), error).value_or("null");
  std::printf("{\"code\":%d,\"codeName\":%s,\"msg\":%s,\"data\":%s,\"verdict\":%s}\n", result->code(),
              jsonText(result->getCodeStr()).c_str(), jsonText(result->msg()).c_str(),
              jsonText(result->data()).c_str(), verdict.c_str());
  const bool passed = result->code() == KLD_SUCCESS && CloudRoundTrip::member(verdict, "verdict") == "pass";
  return passed ? 0 : 1;
}
