/*
 * Keeps the server's certificate, chain and key as one set behind a shared pointer that a mutex
 * guards. load reads and checks a whole new set outside the lock and swaps in only the pointer, so
 * a failed load leaves the old set in force. serve registers onHandshake as the context's
 * certificate callback: each handshake copies the pointer under the lock and attaches that set's
 * objects to its own connection.
 */
#include "TlsIdentity.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

// Holds one reference to each object and frees them all together; copying is deleted so none is
// freed twice.
struct TlsIdentity::Loaded {
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = sk_X509_new_null();
  EVP_PKEY* key = nullptr;

  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    X509_free(certificate);
    sk_X509_pop_free(chain, X509_free);
    EVP_PKEY_free(key);
  }
};

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool TlsIdentity::load(const std::string& certFile, const std::string& keyFile, std::string& error) {
  auto loaded = std::make_shared<Loaded>();
  File certs(std::fopen(certFile.c_str(), "r"));
  File key(std::fopen(keyFile.c_str(), "r"));
  if (!certs || !key) {
    error = "cannot read the TLS certificate " + certFile + " or key " + keyFile;
    return false;
  }
  loaded->certificate = PEM_read_X509(certs.get(), nullptr, nullptr, nullptr);
  while (X509* issuer = PEM_read_X509(certs.get(), nullptr, nullptr, nullptr)) sk_X509_push(loaded->chain, issuer);
  loaded->key = PEM_read_PrivateKey(key.get(), nullptr, nullptr, nullptr);
  if (loaded->certificate == nullptr || loaded->key == nullptr ||
      X509_check_private_key(loaded->certificate, loaded->key) != 1) {
    error = "the TLS certificate " + certFile + " and key " + keyFile + " cannot be read or do not belong together";
    return false;
  }
  std::lock_guard lock(mutex_);
  loaded_ = std::move(loaded);
  return true;
}

void TlsIdentity::serve(SSL_CTX* context) { SSL_CTX_set_cert_cb(context, &TlsIdentity::onHandshake, this); }

int TlsIdentity::onHandshake(SSL* ssl, void* identity) {
  auto* self = static_cast<TlsIdentity*>(identity);
  std::shared_ptr<const Loaded> loaded;
  {
    std::lock_guard lock(self->mutex_);
    loaded = self->loaded_;
  }
  // Returning 0 fails the handshake, which is what happens before any load has succeeded.
  if (!loaded) return 0;
  // Each call takes its own references; the connection keeps them past a later reload.
  const bool set = SSL_use_certificate(ssl, loaded->certificate) == 1 && SSL_use_PrivateKey(ssl, loaded->key) == 1 &&
                   SSL_set1_chain(ssl, loaded->chain) == 1;
  return set ? 1 : 0;
}
