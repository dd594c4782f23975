// SHA-256 digests as lowercase hex, for naming a byte string inside a sealed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 64-character lowercase hex digest of `length` bytes; "" when the digest fails.
std::string sha256Hex(const uint8_t* data, size_t length);
