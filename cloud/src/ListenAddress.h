// What kind of address a listener binds to: the cloud serves some things only where no one from
// outside can reach them.
//
// Pure functions; numeric IPv4 and IPv6 addresses and "localhost" are known, any other name is
// neither (a name may resolve anywhere).
#pragma once

#include <string>

// localhost, 127.0.0.0/8, ::1.
bool isLoopbackAddress(const std::string& host);
// A loopback address, or one of the ranges kept off the internet: 10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16, fc00::/7.
bool isPrivateAddress(const std::string& host);
