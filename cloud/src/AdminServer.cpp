#include "AdminServer.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>

#include "OperationsEndpoints.h"

AdminServer::AdminServer(CloudService& service, const ApiKeySlot& apiKeys) : server_(std::make_unique<httplib::Server>()) {
  // Two workers: a scrape and a readiness probe at once, and nothing for anyone to exhaust.
  server_->new_task_queue = [] { return new httplib::ThreadPool(2); };
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_payload_max_length(4096);
  // SO_REUSEADDR only: no second server shares the port (httplib would set SO_REUSEPORT).
  server_->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  routeOperations(*server_, service, apiKeys, [](const httplib::Request&, httplib::Response&) { return true; });
  server_->set_error_handler(httplib::Server::Handler([](const httplib::Request&, httplib::Response& rs) {
    if (!rs.body.empty()) return;
    rs.set_content(rs.status == 404 ? R"({"code":"1008","msg":"unknown endpoint"})" : R"({"code":"1001","msg":"bad request"})",
                   "application/json");
  }));
}

AdminServer::~AdminServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

int AdminServer::bind(const std::string& host, int port) {
  if (port == 0) return server_->bind_to_any_port(host.c_str());
  return server_->bind_to_port(host.c_str(), port) ? port : -1;
}

void AdminServer::start() {
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    ended_ = true;
  });
  // stop() reaches a server only once it runs: until then the destructor could not end it.
  while (!server_->is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
