/*
 * Classifies a host string by parsing it with inet_pton, first as IPv4 and then as IPv6, and
 * testing the bytes. A name other than "localhost" parses as neither and gives false.
 */
#include "ListenAddress.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

namespace {

std::optional<std::array<uint8_t, 4>> ipv4(const std::string& host) {
  std::array<uint8_t, 4> bytes{};
  if (inet_pton(AF_INET, host.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::optional<std::array<uint8_t, 16>> ipv6(const std::string& host) {
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET6, host.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

}  // namespace

bool isLoopbackAddress(const std::string& host) {
  if (host == "localhost") return true;
  if (const auto v4 = ipv4(host)) return (*v4)[0] == 127;
  if (const auto v6 = ipv6(host)) {
    const std::array<uint8_t, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return *v6 == one;
  }
  return false;
}

bool isPrivateAddress(const std::string& host) {
  if (isLoopbackAddress(host)) return true;
  if (const auto v4 = ipv4(host)) {
    const uint8_t a = (*v4)[0], b = (*v4)[1];
    // The mask keeps 172.16 to 172.31: for b = 31 (0x1F), b & 0xF0 is 16.
    return a == 10 || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168);
  }
  // fc00::/7: clearing the low bit of the first byte gives 0xFC for both fc and fd.
  if (const auto v6 = ipv6(host)) return ((*v6)[0] & 0xFE) == 0xFC;
  return false;
}
