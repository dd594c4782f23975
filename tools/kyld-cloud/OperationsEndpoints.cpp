/*
 * Registers the operations routes: /healthz always answers ok, while /readyz and /metrics first
 * ask the admission callback and return at once when it refuses, keeping whatever response it
 * left.
 */
#include "OperationsEndpoints.h"

#include <httplib.h>

#include "CloudService.h"

void routeOperations(httplib::Server& server, CloudService& service, OperationsAdmission admitted) {
  using httplib::Request, httplib::Response;
  server.Get("/healthz", [](const Request&, Response& rs) { rs.set_content(R"({"status":"ok"})", "application/json"); });
  server.Get("/readyz", [&service, admitted](const Request& rq, Response& rs) {
    if (!admitted(rq, rs)) return;
    const bool ready = service.ready();
    // Not ready answers 503, so the caller sees the refusal in the status too.
    rs.status = ready ? 200 : 503;
    rs.set_content(ready ? R"({"status":"ready"})" : R"({"status":"database unreachable"})", "application/json");
  });
  server.Get("/metrics", [&service, admitted](const Request& rq, Response& rs) {
    if (!admitted(rq, rs)) return;
    rs.set_content(service.metrics().render(service.pausedSubjects()), "text/plain; version=0.0.4");
  });
}
