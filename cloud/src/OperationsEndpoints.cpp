/*
 * Registers three GET routes for operations. /healthz answers ok without any admission check.
 * /readyz and /metrics first pass the request to `admitted` and return without content of their
 * own when it refuses.
 */
#include "OperationsEndpoints.h"

#include <httplib.h>

#include "ApiKeySlot.h"
#include "CloudService.h"

void routeOperations(httplib::Server& server, CloudService& service, const ApiKeySlot& apiKeys,
                     OperationsAdmission admitted) {
  using httplib::Request, httplib::Response;
  server.Get("/healthz", [](const Request&, Response& rs) { rs.set_content(R"({"status":"ok"})", "application/json"); });
  server.Get("/readyz", [&service, &apiKeys, admitted](const Request& rq, Response& rs) {
    if (!admitted(rq, rs)) return;
    // The database is checked before the API keys, so an unreachable database is the status shown
    // even when the keys are also missing; either problem gives 503.
    const char* notReady = !service.ready()      ? R"({"status":"database unreachable"})"
                           : !apiKeys.available() ? R"({"status":"result service unavailable: API keys could not be loaded"})"
                                                  : nullptr;
    rs.status = notReady ? 503 : 200;
    rs.set_content(notReady ? notReady : R"({"status":"ready"})", "application/json");
  });
  server.Get("/metrics", [&service, &apiKeys, admitted](const Request& rq, Response& rs) {
    if (!admitted(rq, rs)) return;
    std::string text = service.metrics().render(service.pausedSubjects());
    text += "# HELP kyld_cloud_result_service_available 0 while the host servers' keys could not be loaded.\n"
            "# TYPE kyld_cloud_result_service_available gauge\n"
            "kyld_cloud_result_service_available ";
    // This gauge is appended after the service's rendered metrics, and its value is read at
    // request time.
    text += apiKeys.available() ? "1\n" : "0\n";
    rs.set_content(text, "text/plain; version=0.0.4");
  });
}
