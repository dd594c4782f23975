// /healthz, /readyz and /metrics, as both the service port and the admin listener answer them.
// On the service port, which faces the devices, readiness and metrics are for the host servers'
// keys only (they tell who is paused and how verdicts go); the admin listener, on an address
// only the operator reaches, answers them to anyone. /healthz says no more than that the
// process serves, and is open on both.
#pragma once

#include <functional>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

class ApiKeySlot;
class CloudService;

// Whether a request may read readiness and metrics; when not, it has answered the refusal.
using OperationsAdmission = std::function<bool(const httplib::Request&, httplib::Response&)>;

// Routes the three endpoints on `server`. /readyz answers 200 {"status":"ready"}, or 503 with
// what keeps it from being ready: {"status":"database unreachable"}, or {"status":"result
// service unavailable: API keys could not be loaded"}; /metrics the Prometheus text, with
// kyld_cloud_result_service_available 0 while the keys could not be loaded. `service` and
// `apiKeys` must outlive the server's handlers.
void routeOperations(httplib::Server& server, CloudService& service, const ApiKeySlot& apiKeys,
                     OperationsAdmission admitted);
