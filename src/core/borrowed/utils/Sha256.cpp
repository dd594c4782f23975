/*
 * Hashes the bytes with mbedtls SHA-256 and writes the 32-byte digest as 64 lowercase hex
 * characters.
 */
#include "utils/Sha256.h"

#include <mbedtls/sha256.h>

#include <array>

std::string sha256Hex(const uint8_t* data, size_t length) {
  std::array<unsigned char, 32> digest{};
  if (mbedtls_sha256_ret(data, length, digest.data(), 0) != 0) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned char byte : digest) {
    // High nibble first, so the byte 0x3a is written as "3a".
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}
