// kyld-cloud: the reference verification cloud. Issues session tokens, receives and judges
// verification messages, stores log records, and answers verdicts to the host's server.
#include <kylivingdetection/KyLivingLog.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <iostream>
#include <thread>

#include "AdminServer.h"
#include "CloudOptions.h"
#include "CloudServer.h"
#include "DevelopmentMaterialGuard.h"
#include "InstanceHeartbeat.h"
#include "JsonLog.h"
#include "VideoWorker.h"

namespace {

std::shared_ptr<const ApiKeys> loadApiKeys(const CloudOptions& options);

// Purges the store once a minute on a thread of its own, until destroyed.
class PeriodicPurge {
 public:
  explicit PeriodicPurge(CloudService& service)
      : thread_([this, &service] {
          std::unique_lock lock(mutex_);
          do {
            lock.unlock();
            service.purge();
            lock.lock();
          } while (!stopped_.wait_for(lock, std::chrono::minutes(1), [this] { return stop_; }));
        }) {}
  ~PeriodicPurge() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Signals, taken synchronously on a thread of their own: SIGHUP reloads the certificate, the
// protocol keys and the host servers' keys, all or none (a bad file leaves the old ones serving),
// except that host servers' keys that cannot be read are not kept: the file may have changed to
// revoke one, so the result endpoint answers 503 until a reload loads them. SIGINT and SIGTERM
// stop the server, which finishes the requests it is serving.
std::thread handleSignals(CloudServer& server, CloudService& service, const CloudOptions& options, sigset_t signals) {
  return std::thread([&server, &service, &options, signals] {
    for (;;) {
      int received = 0;
      sigwait(&signals, &received);
      if (received != SIGHUP) break;
      std::string error;
      std::shared_ptr<const ApiKeys> apiKeys;
      try {
        apiKeys = loadApiKeys(options);
      } catch (const std::exception& failure) {
        server.markApiKeysUnloadable();
        writeLogLine(LogLevel::Error, std::string("reload refused, and the result endpoint answers 503 until a reload "
                                                  "loads the API keys: ") + failure.what());
        continue;
      }
      try {
        CloudKeys keys = CloudKeys::load(options.keysDir);
        if (server.reload(options.tlsCert, options.tlsKey, std::move(apiKeys), error)) {
          service.replaceKeys(std::move(keys));
          writeLogLine(LogLevel::Info, "reloaded the TLS certificate, the protocol keys and the API keys");
          continue;
        }
      } catch (const std::exception& failure) {
        error = failure.what();
      }
      writeLogLine(LogLevel::Error, "reload refused, the previous certificate and keys stay in use: " + error);
    }
    server.stop();
  });
}

// Loud warnings for a server that could not be trusted by anyone outside a test.
void warnAboutDevelopmentMaterial(const CloudOptions& options) {
  if (usesDevelopmentKeys(options)) {
    writeLogLine(LogLevel::Warning, "serving with the PUBLIC DEVELOPMENT KEYS (keys/dev): anyone can read and forge "
                                    "this cloud's tokens; pass --keys with the operator's own key set");
  }
  if (!options.plainHttp && usesDevelopmentCertificate(options)) {
    writeLogLine(LogLevel::Warning, "serving with the DEVELOPMENT TLS CERTIFICATE of the build; pass --tls-cert and "
                                    "--tls-key");
  }
  if (!options.requireVideo) {
    writeLogLine(LogLevel::Warning, "serving WITHOUT VIDEO EVIDENCE (--without-video-evidence): sessions pass on what "
                                    "the device computed alone, and a forged message passes");
  }
  if (options.apiKeysFile.empty()) {
    writeLogLine(LogLevel::Warning, "no --api-keys: the result endpoint refuses every request");
  }
}

std::shared_ptr<const ApiKeys> loadApiKeys(const CloudOptions& options) {
  if (options.apiKeysFile.empty()) return nullptr;
  std::string error;
  std::optional<ApiKeys> keys = ApiKeys::load(options.apiKeysFile, error);
  if (!keys) throw std::runtime_error(error);
  return std::make_shared<const ApiKeys>(std::move(*keys));
}

int serve(const CloudOptions& options) {
  // Blocked before any thread starts, so every thread inherits the mask and only the signal
  // thread takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // The protocol library's lines may name values it was handed; they stay off by default.
  if (!options.verbose) KyLivingSetLogSink([](KyLivingLogLevel, const std::string&) {});
  warnAboutDevelopmentMaterial(options);
  std::string db = options.db.empty() ? defaultDatabasePath() : options.db;
  CloudStore store(openSqlConnection(db));
  CloudSettings settings;
  std::string policyError;
  settings.issue = {options.tokenLifetime, options.defaultActions, *ActionPolicy::parse(options.policy, policyError)};
  settings.retentionSeconds = options.retentionDays * 86400;
  settings.requireVideo = options.requireVideo;
  settings.video.judgeCaptureSigns = options.judgeCaptureSigns;
  settings.judgement.requireCamera = options.requireCamera;
  settings.videoQueue = {static_cast<size_t>(options.videoSlots), static_cast<size_t>(options.videoQueue),
                         static_cast<size_t>(options.videosPerClient)};
  settings.videoWorkers.program = "/proc/self/exe";  // this program, re-executed as a worker
  CloudService service(CloudKeys::load(options.keysDir), store, settings, {},
                       [](const std::string& line) { writeLogLine(LogLevel::Info, line); });
  ServerOptions serverOptions;
  serverOptions.certFile = options.tlsCert;
  serverOptions.keyFile = options.tlsKey;
  serverOptions.threads = options.threads;
  serverOptions.bodySeconds = options.bodySeconds;
  serverOptions.maxBodyBytesInFlight = static_cast<size_t>(options.maxBodyBytesInFlight);
  serverOptions.apiKeys = loadApiKeys(options);
  serverOptions.plainHttp = options.plainHttp;
  serverOptions.trustedProxies = options.trustedProxies;
  CloudServer server(service, serverOptions);
  int port = server.bind(options.host, options.port);
  if (port < 0) {
    writeLogLine(LogLevel::Error, "cannot listen on " + options.host + ":" + std::to_string(options.port) +
                                      (options.plainHttp ? " (plain HTTP listens on loopback addresses only; " : " (") +
                                      "in use by another server, or not an address of this machine)");
    return 1;
  }
  std::optional<AdminServer> admin;
  if (!options.adminHost.empty()) {
    admin.emplace(service, server.apiKeys());
    const int adminPort = admin->bind(options.adminHost, options.adminPort);
    if (adminPort < 0) {
      writeLogLine(LogLevel::Error, "cannot listen on " + options.adminHost + ":" + std::to_string(options.adminPort) +
                                        " for --admin-listen (in use by another server, or not an address of this "
                                        "machine)");
      return 1;
    }
    admin->start();
    writeLogLine(LogLevel::Info, "serving /healthz, /readyz and /metrics on http://" + options.adminHost + ":" +
                                     std::to_string(adminPort));
  }
  std::thread stopper = handleSignals(server, service, options, signals);
  writeLogLine(LogLevel::Info, std::string("serving ") + (options.plainHttp ? "http://" : "https://") + options.host + ":" + std::to_string(port) + " with " +
                                   store.backend() + " storage");
  PeriodicPurge purge(service);
  InstanceHeartbeat heartbeat(service, std::chrono::seconds(settings.heartbeatSeconds));
  bool served = server.serve();
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  writeLogLine(LogLevel::Info, "stopped");
  return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A worker must begin with nothing of the server's: no options read, no key loaded.
  if (isVideoWorkerCall(argc, argv)) return runVideoWorker(argc, argv);
  std::string error;
  auto options = parseCloudOptions({argv + 1, argv + argc}, error);
  if (!options) {
    std::cerr << "kyld-cloud: " << error << "\n" << cloudUsage();
    return 2;
  }
  if (options->help) {
    std::cout << cloudUsage();
    return 0;
  }
  if (options->version) {
    std::cout << cloudVersionLine() << "\n";
    return 0;
  }
  if (std::optional<std::string> refusal = developmentMaterialRefusal(*options)) {
    std::cerr << "kyld-cloud: " << *refusal << "\n";
    return 2;
  }
  try {
    return serve(*options);
  } catch (const std::exception& failure) {
    writeLogLine(LogLevel::Error, failure.what());
    return 1;
  }
}
