/*
 * Decides whether the cloud may start while it still holds development material. An explicit
 * --allow-dev-keys or a loopback-only setup lets it start; otherwise the refusal text names the
 * material that would be exposed: the keys, the certificate, or both.
 */
#include "DevelopmentMaterialGuard.h"

#include "ListenAddress.h"

namespace {

// Only this machine reaches the cloud: loopback addresses, and no proxy bringing in clients.
bool servesThisMachineOnly(const CloudOptions& options) {
  // An empty adminHost does not count against serving this machine only.
  return isLoopbackAddress(options.host) && options.trustedProxies.empty() &&
         (options.adminHost.empty() || isLoopbackAddress(options.adminHost));
}

}  // namespace

std::optional<std::string> developmentMaterialRefusal(const CloudOptions& options) {
  if (options.allowDevKeys || servesThisMachineOnly(options)) return std::nullopt;
  const bool keys = usesDevelopmentKeys(options);
  // The certificate counts only when TLS is served; with plainHttp no certificate is presented.
  const bool certificate = !options.plainHttp && usesDevelopmentCertificate(options);
  if (!keys && !certificate) return std::nullopt;
  const std::string what = keys && certificate ? "the public development keys (keys/dev) and TLS certificate"
                           : keys              ? "the public development keys (keys/dev)"
                                               : "the development TLS certificate of the build";
  return "refusing to serve " + what +
         " beyond this machine: anyone can forge this cloud's tokens with them. Pass --keys DIR (and --tls-cert "
         "and --tls-key) with the operator's own, listen on loopback only without --trusted-proxies, or pass "
         "--allow-dev-keys for a test";
}
