// The admin listener: plain HTTP on an address the operator keeps to the machine or a private
// network (loopback or a private range, see ListenAddress.h), answering /healthz, /readyz and
// /metrics without a key, for a monitoring system that holds none. Nothing else is served
// there, and its requests are not counted in the service's request metrics (scrapes would
// drown the service's own requests).
//
// Thread safety: start() once; the destructor stops and joins the serving thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class ApiKeySlot;
class CloudService;

class AdminServer {
 public:
  // `service` and `apiKeys` (whose state readiness and metrics report) must outlive the listener.
  AdminServer(CloudService& service, const ApiKeySlot& apiKeys);
  ~AdminServer();
  AdminServer(const AdminServer&) = delete;
  AdminServer& operator=(const AdminServer&) = delete;

  // Binds to host:port (port 0: any free port); the bound port, or -1 when the address is in
  // use or not this machine's.
  int bind(const std::string& host, int port);
  // Serves on a thread of its own until destroyed.
  void start();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};
