// The cloud's HTTPS front: routes the endpoints to CloudService, bounds request sizes, keeps
// verdicts for the host servers' keys, answers JSON for every error, including those raised
// before a handler runs, and serves /healthz to anyone and /readyz and /metrics to the host
// servers' keys (an AdminServer answers them without a key on an address of the operator's).
#pragma once

#include "ApiKeySlot.h"
#include "ApiKeys.h"
#include "BodyBudget.h"
#include "CloudService.h"
#include "TlsIdentity.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
class SSLServer;
struct Request;
struct Response;
}

struct ServerOptions {
  std::string certFile;
  std::string keyFile;
  int threads = 64;
  // Bounds every request body, whatever its transfer encoding (with a length, chunked, or
  // until the connection closes).
  size_t maxRequestBytes = (48u << 20) + (64u << 10);
  // Bounds the body bytes of all requests in flight together: a request whose stated length
  // would go above it answers 503 with Retry-After before its body is read (a chunked one as
  // its chunks arrive). Session videos leave the last quarter to tokens and messages.
  size_t maxBodyBytesInFlight = 256u << 20;
  // Bounds a request's headers: more lines or bytes than any real client sends answer 431.
  size_t maxHeaderCount = 100;
  size_t maxHeaderBytes = 32u << 10;
  // A connection whose next bytes take longer than this is closed (an idle one is never handed
  // to a worker at all); a body not received whole within bodySeconds answers 408.
  int readTimeoutSeconds = 10;
  int bodySeconds = 60;
  // The host servers' credentials for the result endpoint; without keys it refuses everyone.
  std::shared_ptr<const ApiKeys> apiKeys;
  // Plain HTTP instead of HTTPS, for a server behind a TLS proxy on the same machine: bind()
  // then refuses any address but a loopback one. The certificate files are not read.
  bool plainHttp = false;
  // Addresses of proxies whose X-Forwarded-For names the client: a request from one of them
  // is counted against the last address in that header that is not a trusted proxy itself.
  std::vector<std::string> trustedProxies;
};

// The client a request counts against: its peer, or behind trusted proxies the address they
// forwarded (the right-most one that is not itself a trusted proxy).
std::string clientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

class CloudServer {
 public:
  // Throws std::runtime_error when the certificate or key cannot be loaded.
  CloudServer(CloudService& service, const ServerOptions& options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds to host:port (port 0: any free port); answers the bound port, or -1, also when
  // another server already listens there or, for plain HTTP, when the host is not loopback.
  int bind(const std::string& host, int port);
  // Serves until stop(); false when the server could not serve.
  bool serve();
  void stop();
  bool running() const;
  // Request body bytes counted against the budget now.
  size_t bodyBytesInFlight() const { return bodyBudget_.inFlight(); }

  // Takes a new certificate and key and a new set of host servers' keys, for the connections
  // that start from now on; false, with the reason and nothing changed, when the certificate
  // cannot be loaded.
  bool reload(const std::string& certFile, const std::string& keyFile, std::shared_ptr<const ApiKeys> apiKeys,
              std::string& error);
  // The host servers' keys could not be reloaded: the old ones are dropped (the file may have
  // revoked one), the result endpoint answers 503 "1012" and /readyz is not ready until a
  // reload() takes a new set.
  void markApiKeysUnloadable();
  const ApiKeySlot& apiKeys() const { return apiKeys_; }

 private:
  void route();
  void routeOperations();
  // The address the request counts against.
  std::string client(const httplib::Request& request) const;
  // Whether the request carries a host server's key; when not, answers the refusal (401, or
  // 503 while the keys could not be loaded).
  bool admitted(const httplib::Request& request, httplib::Response& response) const;

  CloudService& service_;
  ServerOptions options_;
  TlsIdentity identity_;
  ApiKeySlot apiKeys_;
  BodyBudget bodyBudget_;
  std::unique_ptr<httplib::Server> server_;
  httplib::SSLServer* tlsServer_ = nullptr;  // server_ when it speaks TLS
};
