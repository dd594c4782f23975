#include "UnreadBody.h"

#include <httplib.h>
#include <openssl/ssl.h>

void endAfterAnswer(const httplib::Request& request) {
  if (request.ssl == nullptr) return;
  // As if the client had closed its side: OpenSSL answers the next read with the end of the
  // stream (dropping the record it read), so httplib closes the connection as soon as more of
  // the body arrives, instead of reading it as another request. Writing is untouched, so the
  // answer still goes out. (The socket itself is left open for reading: httplib writes only to
  // a socket it finds alive by peeking at it.)
  SSL_set_shutdown(const_cast<SSL*>(request.ssl), SSL_get_shutdown(request.ssl) | SSL_RECEIVED_SHUTDOWN);
}

void dropUnreadBody(const httplib::Request& request, const httplib::ContentReader& reader,
                    std::chrono::steady_clock::time_point deadline) {
  if (request.ssl != nullptr) return endAfterAnswer(request);
  reader([deadline](const char*, size_t) { return std::chrono::steady_clock::now() < deadline; });
}
