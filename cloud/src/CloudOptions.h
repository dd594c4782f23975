// Command line of kyld-cloud.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CloudOptions {
  std::string host = "127.0.0.1";
  int port = 8443;
  std::string db;  // empty: cloud.db in the user's data directory
  std::string tlsCert;
  std::string tlsKey;
  std::string keysDir;
  std::string apiKeysFile;  // empty: the result endpoint refuses every request
  int64_t tokenLifetime = 300;
  int64_t defaultActions = 62;
  std::string policy = "colour+1";
  int64_t retentionDays = 30;  // sessions, records and log records are deleted after this
  int threads = 64;
  int bodySeconds = 60;  // a request body not received whole in this time answers 408
  bool plainHttp = false;                   // behind a TLS proxy: plain HTTP on a loopback address
  std::vector<std::string> trustedProxies;  // whose X-Forwarded-For names the client
  // Where the admin listener serves /healthz, /readyz and /metrics without a key (plain HTTP);
  // empty: no admin listener. A loopback or private address only.
  std::string adminHost;
  int adminPort = 0;
  bool verbose = false;
  // Serve the development keys or certificate beyond this machine (DevelopmentMaterialGuard.h).
  bool allowDevKeys = false;
  // A session passes only with its recording, judged frame by frame (uploadSessionVideo). Without
  // it the cloud judges only what the device computed, and a forged message passes:
  // --without-video-evidence turns it off; --require-video is still accepted and changes nothing.
  bool requireVideo = true;
  // Session videos must also show a camera sensor's signs (CaptureSigns.h).
  bool judgeCaptureSigns = false;
  // A session passes only when its message says its frames came from a camera the kernel
  // describes as a physical one (FrameSourcePolicy.h); off by default.
  bool requireCamera = false;
  // Session videos judged at a time (0: half the cores), admitted beyond those to wait, and in
  // flight from one client address; more answer "1011" at once.
  int videoSlots = 0;
  int videoQueue = 4;
  int videosPerClient = 2;
  // Body bytes of all requests in flight together; more answer 503 before their bodies are read.
  uint64_t maxBodyBytesInFlight = 256u << 20;
  bool help = false;
  bool version = false;
};

// Nothing (with a message in `error`) for an unknown option or a bad value.
std::optional<CloudOptions> parseCloudOptions(const std::vector<std::string>& args, std::string& error);
std::string cloudUsage();
// "kyld-cloud 1.8.1".
std::string cloudVersionLine();
// "$XDG_DATA_HOME/kyld-cloud/cloud.db", else "$HOME/.local/share/kyld-cloud/cloud.db"; the
// directory is created.
std::string defaultDatabasePath();
// Whether the options name the public development keys or certificate, which must never serve
// real devices.
bool usesDevelopmentKeys(const CloudOptions& options);
bool usesDevelopmentCertificate(const CloudOptions& options);
