// The server's TLS certificate chain and private key, replaceable while the server runs: every
// handshake takes the identity in force when it starts (through OpenSSL's certificate callback),
// so a reload reaches new connections and never disturbs those already open. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class TlsIdentity {
 public:
  // Reads the PEM chain (the server's certificate first) and its key; false, with the reason in
  // error and the identity in force unchanged, when either cannot be read or they do not match.
  bool load(const std::string& certFile, const std::string& keyFile, std::string& error);
  // Makes every handshake on `context` use this identity; the identity must outlive it.
  void serve(SSL_CTX* context);

 private:
  struct Loaded;
  static int onHandshake(SSL* ssl, void* identity);

  std::mutex mutex_;
  std::shared_ptr<const Loaded> loaded_;
};
