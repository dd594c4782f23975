/*
 * The constructor initialises libcurl once per process. Each post builds its own easy handle and
 * header list; unique_ptrs free both on every return path. The body is collected by the write
 * callback, and the progress callback polls the optional cancel flag. Any curl failure leaves
 * received false with an error text and an empty body; success fills the HTTP status.
 * KyDefaultHttpTransport hands out one shared instance.
 */
#include "platform/http/KyCurlHttpTransport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl treats a return value that differs from size * count as a write error, so the whole chunk
// is always reported as taken.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A non-zero answer makes curl abort the transfer.
int abortWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return cancel != nullptr && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

std::unique_ptr<curl_slist, CurlListDeleter> headerList(const KyHttpPost& request) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    curl_slist* grown = curl_slist_append(list, (name + ": " + value).c_str());
    // If an append fails, the list built so far is kept; the failed header and every later one are
    // dropped.
    if (grown == nullptr) break;
    list = grown;
  }
  // curl would otherwise add "Expect: 100-continue" to larger bodies.
  curl_slist* grown = curl_slist_append(list, "Expect:");
  return std::unique_ptr<curl_slist, CurlListDeleter>(grown != nullptr ? grown : list);
}

}  // namespace

KyCurlHttpTransport::KyCurlHttpTransport() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

KyHttpAnswer KyCurlHttpTransport::post(const KyHttpPost& request, const std::atomic<bool>* cancel) {
  KyHttpAnswer answer;
  std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) {
    answer.error = "cannot create a curl handle";
    return answer;
  }
  std::unique_ptr<curl_slist, CurlListDeleter> headers = headerList(request);
  // Filled by curl through CURLOPT_ERRORBUFFER; if the first byte is still empty,
  // curl_easy_strerror supplies the text instead.
  char errorText[CURL_ERROR_SIZE] = "";
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Only https is allowed, so a URL with any other scheme fails.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // curl does not copy POSTFIELDS, so request.body must stay unchanged until curl_easy_perform
  // returns, which holds because request is borrowed for the whole call.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
  // The same limit bounds both the connection phase and the whole transfer.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeoutMillis));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMillis));
  // Stops curl from using signals for its timeouts, which matters when several threads post at
  // once.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
  // The transfer-info callback is called only while progress reporting is on.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  CURLcode status = curl_easy_perform(handle);
  if (status != CURLE_OK) {
    answer.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(status);
    // A partial body received before the failure is discarded.
    answer.body.clear();
    return answer;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.received = true;
  return answer;
}

std::shared_ptr<KyHttpTransport> KyDefaultHttpTransport() {
  // Created on the first call; later calls share the same transport.
  static const std::shared_ptr<KyHttpTransport> transport = std::make_shared<KyCurlHttpTransport>();
  return transport;
}
