/*
 * AES helpers: a CBC mode that goes through the mbedtls cipher layer with PKCS#7 padding, and a
 * 256-bit ECB encryption that pads by hand and encrypts block by block. Both check their arguments
 * first and answer an empty optional on any failure, so callers never see partial output.
 */
#include "utils/KyLivingAESUtil.h"

#include <new>

#include "utils/LDTLog.h"
#include "utils/MbedtlsContext.h"

namespace {

// The AES block size, which is also the AES-128 key and IV length.
constexpr size_t kBlockSize = 16;

// Runs AES-128-CBC with PKCS#7 padding over `data` into `out`; answers the mbedtls status.
int cbcCrypt(mbedtls_operation_t operation, const std::vector<uint8_t>& data, const std::vector<uint8_t>& iv,
             const std::vector<uint8_t>& key, std::vector<uint8_t>& out) {
  // Setup, key and padding run in order, and each step runs only if the one before succeeded.
  MbedtlsCipher cipher;
  int status = mbedtls_cipher_setup(cipher.get(), mbedtls_cipher_info_from_type(MBEDTLS_CIPHER_AES_128_CBC));
  if (status == 0) status = mbedtls_cipher_setkey(cipher.get(), key.data(), 128, operation);
  if (status == 0) status = mbedtls_cipher_set_padding_mode(cipher.get(), MBEDTLS_PADDING_PKCS7);
  if (status != 0) return status;
  size_t produced = 0;
  // The IV length is passed through; aesCbc128Crypt has already checked it is 16.
  status = mbedtls_cipher_crypt(cipher.get(), iv.data(), iv.size(), data.data(), data.size(), out.data(), &produced);
  // On failure the output is emptied, so no partial bytes remain.
  out.resize(status == 0 ? produced : 0);
  return status;
}

}  // namespace

std::optional<std::vector<uint8_t>> KyLivingAESUtil::aesCbc128Crypt(int operation, const std::vector<uint8_t>& data,
                                                                    const std::vector<uint8_t>& iv,
                                                                    const std::vector<uint8_t>& key) {
  if (key.size() != kBlockSize) {
    LDT_LOGE("key.length != kCCKeySizeAES128");
    return std::nullopt;
  }
  if (iv.size() != kBlockSize) {
    LDT_LOGE("iv.length != kCCBlockSizeAES128");
    return std::nullopt;
  }
  if (operation != kEncrypt && operation != kDecrypt) {
    LDT_LOGE("invalid opration : %d", operation);
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  try {
    // mbedtls may stage one block beyond the input in either direction.
    out.resize(data.size() + kBlockSize);
  } catch (const std::bad_alloc&) {
    LDT_LOGE("malloc failed !");
    return std::nullopt;
  }
  int status = cbcCrypt(operation == kEncrypt ? MBEDTLS_ENCRYPT : MBEDTLS_DECRYPT, data, iv, key, out);
  if (status != 0) {
    LDT_LOGE("aesCbc256Crypt FAILED : %d", status);
    return std::nullopt;
  }
  // A decryption that yields zero bytes, such as one block of pure padding, is also reported as a
  // failure.
  if (out.empty()) {
    LDT_LOGE("numBytesEncrypted==0");
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<uint8_t>> KyLivingAESUtil::AES256EncryptWithKey(const std::vector<uint8_t>& key,
                                                                          const std::vector<uint8_t>& data) {
  constexpr size_t kKeySize = 32;
  if (key.size() < kKeySize) {
    LDT_LOGE("key.length < kCCKeySizeAES256");
    return std::nullopt;
  }
  MbedtlsAes aes;
  int status = mbedtls_aes_setkey_enc(aes.get(), key.data(), kKeySize * 8);
  if (status != 0) return std::nullopt;

  // Always at least one pad byte: 5 bytes of data get 11 bytes of value 11, and 16 bytes get a
  // whole block of 16s.
  size_t pad = kBlockSize - data.size() % kBlockSize;
  std::vector<uint8_t> out(data);
  out.insert(out.end(), pad, static_cast<uint8_t>(pad));
  // Each block is encrypted in place on its own (ECB), and the loop stops at the first failing
  // block.
  for (size_t offset = 0; offset < out.size() && status == 0; offset += kBlockSize) {
    status = mbedtls_aes_crypt_ecb(aes.get(), MBEDTLS_AES_ENCRYPT, &out[offset], &out[offset]);
  }
  if (status != 0) return std::nullopt;
  return out;
}
