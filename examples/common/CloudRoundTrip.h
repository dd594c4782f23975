// The host server's half of a session, as the examples play it: posting the library's
// initialisation message to the verification cloud for a session token, and asking the cloud
// for its verdict on an uploaded session. A real host keeps this on its own server; the device
// never needs the result endpoint.
#pragma once

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

class CloudRoundTrip {
 public:
  // cloudUrl "https://host:port"; caFile empty: the system's certificates; apiKey: the host
  // server's key for the result endpoint.
  CloudRoundTrip(std::string cloudUrl, std::string caFile, std::string apiKey = {})
      : url_(std::move(cloudUrl)), caFile_(std::move(caFile)), apiKey_(std::move(apiKey)) {}

  std::optional<std::string> requestToken(const std::string& initMsg, std::string& error) const {
    std::optional<std::string> answer = send("/livingdetection/init", "initMsg=" + escaped(initMsg), error);
    if (!answer) return std::nullopt;
    std::optional<std::string> token = member(*answer, "token");
    if (!token) error = "the cloud refused the initialisation message: " + *answer;
    return token;
  }

  // The cloud's judgement of an uploaded session, as its JSON text.
  std::optional<std::string> verdict(const std::string& recordId, std::string& error) const {
    return send("/livingdetection/result?recID=" + escaped(recordId), "", error, apiKey_);
  }

  // A string member of a JSON object text.
  static std::optional<std::string> member(const std::string& json, const char* key) {
    std::unique_ptr<cJSON, void (*)(cJSON*)> object(cJSON_Parse(json.c_str()), cJSON_Delete);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object.get(), key);
    if (!cJSON_IsString(item)) return std::nullopt;
    return std::string(item->valuestring);
  }

 private:
  struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  static size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }

  static std::string escaped(const std::string& text) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    char* escaped = curl_easy_escape(curl.get(), text.c_str(), static_cast<int>(text.size()));
    std::string result = escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return result;
  }

  // A POST of a form body, or a GET when the body is empty; with the key as a bearer token.
  std::optional<std::string> send(const std::string& path, const std::string& form, std::string& error,
                                  const std::string& key = {}) const {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    if (!key.empty()) headers.reset(curl_slist_append(nullptr, ("Authorization: Bearer " + key).c_str()));
    if (!curl) {
      error = "cannot set up an HTTP request";
      return std::nullopt;
    }
    const std::string url = url_ + path;
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    if (!form.empty()) curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, form.c_str());
    if (!caFile_.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile_.c_str());
    if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
      error = url + ": " + curl_easy_strerror(code);
      return std::nullopt;
    }
    return answer;
  }

  std::string url_;
  std::string caFile_;
  std::string apiKey_;
};
