// The cloud's HTTPS front: routes the endpoints to CloudService, bounds request sizes, keeps
// verdicts for the host servers' keys, answers JSON for every error, including those raised
// before a handler runs, and serves /healthz, /readyz and /metrics for operations.
#pragma once

#include "ApiKeys.h"
#include "CloudService.h"
#include "TlsIdentity.h"

#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class SSLServer;
struct Request;
}

struct ServerOptions {
  std::string certFile;
  std::string keyFile;
  int threads = 32;
  // Bounds every request body, whatever its transfer encoding (with a length, chunked, or
  // until the connection closes).
  size_t maxRequestBytes = (48u << 20) + (64u << 10);
  // The host servers' credentials for the result endpoint; without keys it refuses everyone.
  std::shared_ptr<const ApiKeys> apiKeys;
};

class CloudServer {
 public:
  // Throws std::runtime_error when the certificate or key cannot be loaded.
  CloudServer(CloudService& service, const ServerOptions& options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds to host:port (port 0: any free port); answers the bound port, or -1, also when
  // another server already listens there.
  int bind(const std::string& host, int port);
  // Serves until stop(); false when the server could not serve.
  bool serve();
  void stop();
  bool running() const;

  // Takes a new certificate and key and a new set of host servers' keys, for the connections
  // that start from now on; false, with the reason and nothing changed, when the certificate
  // cannot be loaded.
  bool reload(const std::string& certFile, const std::string& keyFile, std::shared_ptr<const ApiKeys> apiKeys,
              std::string& error);

 private:
  void route();
  void routeOperations();
  // Whether the request carries a host server's key.
  bool authorised(const httplib::Request& request) const;

  CloudService& service_;
  ServerOptions options_;
  TlsIdentity identity_;
  mutable std::mutex apiKeysMutex_;
  std::shared_ptr<const ApiKeys> apiKeys_;
  std::unique_ptr<httplib::SSLServer> server_;
};
