// The public development keys (keys/dev) and the build's development certificate are for
// tests on this machine: anyone can read them, forge this cloud's tokens with the keys and
// impersonate it with the certificate. kyld-cloud refuses to serve them to anyone else.
#pragma once

#include <optional>
#include <string>

#include "CloudOptions.h"

// Why the options may not start: they serve the development keys, or the development
// certificate over TLS, while some listen address is not loopback or trusted proxies forward
// clients from elsewhere, and --allow-dev-keys was not given. Nothing when they may start.
std::optional<std::string> developmentMaterialRefusal(const CloudOptions& options);
