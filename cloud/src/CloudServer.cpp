#include "CloudServer.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

#include "FormBody.h"
#include "OperationsEndpoints.h"
#include "UnreadBody.h"

namespace {

// How a form body could not be read.
enum class BodyFault { None, TooLarge, TooSlow, OverBudget };

// A form's fields, and its body's bytes counted against the budget for as long as they are held.
struct HeldForm {
  BodyBudget::Claim claim;
  std::map<std::string, std::string> fields;
};

// What a form body may take: at most `limit` bytes, within `deadline`, from `budget` leaving
// `headroom` of it free.
struct BodyBounds {
  size_t limit;
  std::chrono::steady_clock::time_point deadline;
  BodyBudget& budget;
  size_t headroom;
};

// The fields of a form body. The body is read through a content reader and by parseFormBody:
// httplib's own form reading refuses bodies above 8 KiB and cuts Base64 values at their
// first "=". The limit is kept here as the body arrives, because httplib applies its own only
// to bodies with a Content-Length: a chunked body is cut off at the limit instead of growing
// without bound. The deadline bounds how long a client trickling its body holds a worker. A
// stated length is counted against the budget before a byte is read, a chunked body as its
// chunks arrive. Nothing, and the fault, when the body could not be read whole.
std::optional<HeldForm> formFields(const httplib::Request& request, const httplib::ContentReader& reader,
                                   const BodyBounds& bounds, BodyFault& fault) {
  const size_t limit = bounds.limit;
  fault = BodyFault::None;
  const size_t stated = request.get_header_value<uint64_t>("Content-Length");
  std::optional<BodyBudget::Claim> claim = bounds.budget.reserve(std::min(stated, limit), bounds.headroom);
  if (!claim) {
    fault = BodyFault::OverBudget;
    dropUnreadBody(request, reader, bounds.deadline);
    return std::nullopt;
  }
  std::string body;
  // A stated length is held in one allocation of that size, not grown by doubling.
  if (stated <= limit) body.reserve(stated);
  bool whole = reader([&](const char* data, size_t length) {
    if (length > limit - body.size()) fault = BodyFault::TooLarge;
    else if (std::chrono::steady_clock::now() > bounds.deadline) fault = BodyFault::TooSlow;
    else if (body.size() + length > claim->bytes() && !claim->grow(body.size() + length - claim->bytes())) {
      fault = BodyFault::OverBudget;
    }
    if (fault != BodyFault::None) return false;
    body.append(data, length);
    return true;
  });
  if (!whole) {
    if (fault == BodyFault::None) fault = BodyFault::TooLarge;  // cut off: treated as unreadable
    endAfterAnswer(request);
    return std::nullopt;
  }
  return HeldForm{std::move(*claim), parseFormBody(body)};
}

std::unique_ptr<httplib::Server> makeServer(const ServerOptions& options) {
  if (options.plainHttp) return std::make_unique<httplib::Server>();
  return std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const CloudReply kNotAuthorised{401, R"({"code":"1010","msg":"not authorised"})"};
const CloudReply kResultsUnavailable{503,
                                     R"({"code":"1012","msg":"result service unavailable: API keys could not be loaded"})"};

// The endpoint a request is counted under; one name for every unknown path.
std::string endpointName(const std::string& path) {
  static const std::map<std::string, std::string> names = {
      {"/livingdetection/init", "init"},     {"/livingdetection/rpverifyh5/public/uploadVerifyMsg", "upload"},
      {"/clc/push", "push"},                 {"/livingdetection/result", "result"},
      {"/livingdetection/rpverifyh5/public/uploadSessionVideo", "video"},
      {"/healthz", "healthz"},               {"/readyz", "readyz"},
      {"/metrics", "metrics"},
  };
  auto it = names.find(path);
  return it == names.end() ? "other" : it->second;
}

const CloudReply kUnreadableBody{413, R"({"code":"1001","msg":"missing or oversized field"})"};
const CloudReply kTooSlow{408, R"({"code":"1001","msg":"request not received in time"})"};
const CloudReply kLengthRequired{411, R"({"code":"1001","msg":"length required"})"};
const CloudReply kHeadersTooLarge{431, R"({"code":"1001","msg":"request headers too large"})"};
const CloudReply kNotAForm{415, R"({"code":"1001","msg":"unsupported content type"})"};
// Uploads in progress are answered within a second or two: that is when bytes come free again.
const CloudReply kOverBudget{503, R"({"code":"1011","msg":"too many uploads in progress, try again later"})", 2};

const CloudReply& replyTo(BodyFault fault) {
  switch (fault) {
    case BodyFault::TooSlow: return kTooSlow;
    case BodyFault::OverBudget: return kOverBudget;
    default: return kUnreadableBody;
  }
}

// Whether a request's headers stay within what any real client sends.
bool headersFit(const httplib::Headers& headers, const ServerOptions& options) {
  if (headers.size() > options.maxHeaderCount) return false;
  size_t bytes = 0;
  for (const auto& [name, value] : headers) bytes += name.size() + value.size() + 4;
  return bytes <= options.maxHeaderBytes;
}

// A POST must say how long its body is: with a length or chunked. A body that runs until the
// connection closes gives the server nothing to refuse it by before reading it.
bool statesItsLength(const httplib::Request& request) {
  if (request.method != "POST") return true;
  return request.has_header("Content-Length") ||
         request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

std::map<std::string, std::string> queryFields(const httplib::Request& request) {
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : request.params) fields.emplace(name, value);
  return fields;
}

// A field moved out of the parsed body, so a large value is held once, not twice.
Field field(std::map<std::string, std::string>& fields, const char* name) {
  auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return std::move(it->second);
}

Field field(HeldForm& form, const char* name) { return field(form.fields, name); }

void answer(httplib::Response& response, const CloudReply& reply) {
  response.status = reply.status;
  if (reply.retryAfterSeconds > 0) response.set_header("Retry-After", std::to_string(reply.retryAfterSeconds));
  response.set_content(reply.json, "application/json");
}

void refuseUnauthorised(httplib::Response& response) {
  response.set_header("WWW-Authenticate", "Bearer");
  answer(response, kNotAuthorised);
}

// JSON for the errors that httplib raises itself (unknown path, oversized body, bad request).
std::string errorJson(int status) {
  switch (status) {
    case 404: return R"({"code":"1008","msg":"unknown endpoint"})";
    case 408: return kTooSlow.json;
    case 411: return kLengthRequired.json;
    case 413: return R"({"code":"1001","msg":"missing or oversized field"})";
    case 415: return kNotAForm.json;
    case 431: return kHeadersTooLarge.json;
    case 401: return R"({"code":"1010","msg":"not authorised"})";
    case 429: return R"({"code":"1006","msg":"too many failures, try again later"})";
    case 500: return R"({"code":"1009","msg":"internal error"})";
    default: return R"({"code":"1001","msg":"bad request"})";
  }
}

}  // namespace

CloudServer::CloudServer(CloudService& service, const ServerOptions& options)
    : service_(service),
      options_(options),
      apiKeys_(options.apiKeys),
      bodyBudget_(options.maxBodyBytesInFlight),
      server_(makeServer(options)) {
  tlsServer_ = dynamic_cast<httplib::SSLServer*>(server_.get());
  std::string error;
  if (!server_->is_valid() || (tlsServer_ && !identity_.load(options.certFile, options.keyFile, error))) {
    throw std::runtime_error("cannot load the TLS certificate " + options.certFile + " and key " + options.keyFile);
  }
  if (tlsServer_) identity_.serve(tlsServer_->ssl_context());
  int threads = options.threads > 0 ? options.threads : 1;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->set_payload_max_length(options.maxRequestBytes);
  server_->set_keep_alive_max_count(1000);
  server_->set_read_timeout(static_cast<time_t>(options.readTimeoutSeconds), 0);
  server_->set_write_timeout(static_cast<time_t>(options.readTimeoutSeconds), 0);
  // SO_REUSEADDR only: httplib would also set SO_REUSEPORT, which lets a second server bind
  // the same port and share its connections at random. Connections are handed to a worker
  // only once their first bytes arrive, so connections opened and left idle hold none.
  server_->set_socket_options([seconds = options.readTimeoutSeconds](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int deferSeconds = seconds;
    setsockopt(socket, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  });
  server_->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    service_.metrics().countRequest(endpointName(request.path), response.status);
  });
  server_->set_pre_routing_handler([this](const httplib::Request& rq, httplib::Response& rs) {
    if (!headersFit(rq.headers, options_)) {
      answer(rs, kHeadersTooLarge);
    } else if (!statesItsLength(rq)) {
      answer(rs, kLengthRequired);
    } else if (rq.is_multipart_form_data()) {
      // Every endpoint takes URL-encoded forms; httplib would need multipart callbacks.
      answer(rs, kNotAForm);
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  route();
  routeOperations();
}

CloudServer::~CloudServer() { stop(); }

void CloudServer::route() {
  using httplib::ContentReader, httplib::Request, httplib::Response;
  const size_t limit = options_.maxRequestBytes;
  const auto bodyTime = std::chrono::seconds(options_.bodySeconds);
  // The form fields of a POST, its body counted against the budget leaving `headroom` free;
  // when its body cannot be read, answers why and gives nothing.
  auto formFields = [this, limit, bodyTime](const Request& rq, const ContentReader& reader, Response& rs,
                                            size_t headroom = 0) {
    BodyFault fault = BodyFault::None;
    const BodyBounds bounds{limit, std::chrono::steady_clock::now() + bodyTime, bodyBudget_, headroom};
    auto fields = ::formFields(rq, reader, bounds, fault);
    if (!fields) answer(rs, replyTo(fault));
    return fields;
  };
  server_->Post("/livingdetection/init", [this, formFields](const Request& rq, Response& rs, const ContentReader& body) {
    if (auto fields = formFields(rq, body, rs)) answer(rs, service_.init(field(*fields, "initMsg"), client(rq)));
  });
  server_->Post("/livingdetection/rpverifyh5/public/uploadVerifyMsg",
                [this, formFields](const Request& rq, Response& rs, const ContentReader& body) {
                  if (auto fields = formFields(rq, body, rs)) {
                    answer(rs, service_.upload(field(*fields, "token"), field(*fields, "verifyMsg"), client(rq)));
                  }
                });
  server_->Post("/livingdetection/rpverifyh5/public/uploadSessionVideo",
                [this, formFields, bodyTime](const Request& rq, Response& rs, const ContentReader& body) {
                  // The place in the video queue comes first: a refused video's body is never kept.
                  CloudReply refusal;
                  std::optional<VideoQueue::Place> place = service_.admitVideo(client(rq), refusal);
                  if (!place) {
                    dropUnreadBody(rq, body, std::chrono::steady_clock::now() + bodyTime);
                    return answer(rs, refusal);
                  }
                  if (auto fields = formFields(rq, body, rs, bodyBudget_.size() / 4)) {
                    answer(rs, service_.sessionVideo(std::move(*place), field(*fields, "token"),
                                                     field(*fields, "sessionVideo"), field(*fields, "timeline"),
                                                     client(rq)));
                  }
                });
  server_->Post("/clc/push", [this, formFields](const Request& rq, Response& rs, const ContentReader& body) {
    if (auto fields = formFields(rq, body, rs)) answer(rs, service_.push(field(*fields, "req"), client(rq)));
  });
  server_->Get("/livingdetection/result", [this](const Request& rq, Response& rs) {
    if (!admitted(rq, rs)) return;
    auto query = queryFields(rq);
    answer(rs, service_.result(field(query, "recID")));
  });
  server_->Post("/livingdetection/result", [this, formFields](const Request& rq, Response& rs,
                                                              const ContentReader& body) {
    if (!admitted(rq, rs)) return;
    if (auto fields = formFields(rq, body, rs)) answer(rs, service_.result(field(*fields, "recID")));
  });
  server_->set_error_handler(httplib::Server::Handler([](const httplib::Request&, httplib::Response& rs) {
    if (rs.body.empty()) rs.set_content(errorJson(rs.status), "application/json");
  }));
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& rs, std::exception_ptr) {
    rs.status = 500;
    rs.set_content(errorJson(500), "application/json");
  });
}

void CloudServer::routeOperations() {
  // Readiness and metrics tell who is paused and how verdicts go: on this port, which the
  // devices reach, they are the host servers' as the verdicts are (the admin listener answers
  // them without a key, where only the operator reaches).
  ::routeOperations(*server_, service_, apiKeys_,
                    [this](const httplib::Request& rq, httplib::Response& rs) { return admitted(rq, rs); });
}

bool CloudServer::admitted(const httplib::Request& request, httplib::Response& response) const {
  switch (apiKeys_.check(request.get_header_value("Authorization"))) {
    case ApiKeySlot::Check::Accepted:
      return true;
    case ApiKeySlot::Check::Unavailable:
      answer(response, kResultsUnavailable);
      return false;
    case ApiKeySlot::Check::Refused:
      break;
  }
  refuseUnauthorised(response);
  return false;
}

void CloudServer::markApiKeysUnloadable() { apiKeys_.markUnloadable(); }

bool CloudServer::reload(const std::string& certFile, const std::string& keyFile,
                         std::shared_ptr<const ApiKeys> apiKeys, std::string& error) {
  if (tlsServer_ && !identity_.load(certFile, keyFile, error)) return false;
  apiKeys_.replace(std::move(apiKeys));
  return true;
}

std::string CloudServer::client(const httplib::Request& request) const {
  return clientAddress(request.remote_addr, request.get_header_value("X-Forwarded-For"), options_.trustedProxies);
}

std::string clientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  auto trusted = [&](const std::string& address) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
  };
  if (!trusted(peer) || forwardedFor.empty()) return peer;
  // Right to left: each trusted proxy appended the address it saw; the first untrusted one is
  // the client. Anything further left is the client's own claim.
  std::string rest = forwardedFor;
  for (;;) {
    const size_t comma = rest.rfind(',');
    const std::string address = trimmed(comma == std::string::npos ? rest : rest.substr(comma + 1));
    if (!address.empty() && !trusted(address)) return address;
    if (comma == std::string::npos) return peer;
    rest.resize(comma);
  }
}

int CloudServer::bind(const std::string& host, int port) {
  if (options_.plainHttp && !isLoopback(host)) return -1;
  if (port == 0) return server_->bind_to_any_port(host.c_str());
  return server_->bind_to_port(host.c_str(), port) ? port : -1;
}

bool CloudServer::serve() { return server_->listen_after_bind(); }

void CloudServer::stop() {
  if (server_) server_->stop();
}

bool CloudServer::running() const { return server_->is_running(); }
