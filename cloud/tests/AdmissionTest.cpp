// What the cloud takes in when it is busy: session videos wait in their own bounded queue,
// never in the way of tokens and messages; a full queue, a client with its share of videos in
// flight and a request that would overrun the body budget are refused at once, from their
// headers, before their bodies are read.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>

#include "BodyBudget.h"
#include "CloudServer.h"
#include "CloudTestSupport.h"
#include "VideoQueue.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

namespace {

constexpr const char* kVideoPath = "/livingdetection/rpverifyh5/public/uploadSessionVideo";

// A loopback connection, TLS or plain, that speaks HTTP by hand, so a test controls what of a
// body is sent and when. Every read waits at most 30 s: a generous bound, never a measurement.
class RawConnection {
 public:
  RawConnection(int port, bool tls) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{30, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected_ || !tls) return;
    context_.reset(SSL_CTX_new(TLS_client_method()));
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), socket_);
    connected_ = SSL_connect(ssl_.get()) == 1;
  }
  ~RawConnection() {
    ssl_.reset();
    ::close(socket_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    if (ssl_) return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // One whole response (headers and the body its Content-Length states); "" when none came.
  std::string response() {
    std::string received;
    char buffer[4096];
    for (;;) {
      const size_t headersEnd = received.find("\r\n\r\n");
      if (headersEnd != std::string::npos && received.size() >= headersEnd + 4 + contentLength(received)) {
        return received;
      }
      const long n = read(buffer, sizeof buffer);
      if (n <= 0) return received;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  // Whether the server ends the connection (rather than wait for more of it) once it answered.
  bool endedByServer() {
    char byte;
    return read(&byte, 1) <= 0 && errno != EAGAIN;
  }

 private:
  long read(char* buffer, size_t size) {
    errno = 0;
    if (ssl_) return SSL_read(ssl_.get(), buffer, static_cast<int>(size));
    return ::recv(socket_, buffer, size, 0);
  }
  static size_t contentLength(const std::string& headers) {
    const size_t at = headers.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(headers.substr(at + 16));
  }
  int socket_;
  bool connected_ = false;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
};

// The request line and headers of a form POST whose body is `length` bytes (or chunked).
std::string postHeaders(const std::string& path, const std::string& length, const std::string& forwardedFor = "") {
  std::string headers = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n";
  headers += length == "chunked" ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + length + "\r\n";
  if (!forwardedFor.empty()) headers += "X-Forwarded-For: " + forwardedFor + "\r\n";
  return headers + "\r\n";
}

int statusOf(const std::string& response) {
  return response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
}

std::string bodyOf(const std::string& response) {
  const size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

bool hasHeader(const std::string& response, const std::string& header) {
  return response.substr(0, response.find("\r\n\r\n")).find("\r\n" + header) != std::string::npos;
}

// A cloud on loopback (HTTPS, or plain HTTP as behind a proxy) that takes 127.0.0.1 as a
// trusted proxy, so a test can speak for several client addresses through X-Forwarded-For.
class Admission : public ::testing::Test {
 protected:
  void start(CloudSettings settings, size_t bodyBudget = 256u << 20, bool tls = true) {
    harness = std::make_unique<ServiceHarness>((dir.path() / "cloud.db").string(), settings);
    harness->now = static_cast<int64_t>(time(nullptr));
    ServerOptions options;
    this->tls = tls;
    options.plainHttp = !tls;
    options.certFile = devCertFile();
    options.keyFile = devKeyFile();
    options.threads = 8;
    options.maxRequestBytes = 4u << 20;
    options.maxBodyBytesInFlight = bodyBudget;
    options.trustedProxies = {"127.0.0.1"};
    server = std::make_unique<CloudServer>(*harness->service, options);
    port = server->bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    serving = std::thread([this] { server->serve(); });
    for (int i = 0; i < 500 && !server->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server->running());
  }

  void TearDown() override {
    if (server) server->stop();
    if (serving.joinable()) serving.join();
  }

  std::unique_ptr<httplib::SSLClient> client() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->enable_server_certificate_verification(false);
    c->set_read_timeout(30, 0);
    return c;
  }

  // A request sent whole by hand; its whole response.
  std::string exchange(const std::string& request) {
    RawConnection connection(port, tls);
    EXPECT_TRUE(connection.connected());
    EXPECT_TRUE(connection.send(request));
    return connection.response();
  }

  ScratchDir dir;
  std::unique_ptr<ServiceHarness> harness;
  std::unique_ptr<CloudServer> server;
  std::thread serving;
  int port = 0;
  bool tls = true;
};

CloudSettings withVideoQueue(VideoQueue::Limits limits) {
  CloudSettings settings = anyActionSettings();
  settings.requireVideo = true;
  settings.videoQueue = limits;
  return settings;
}

TEST_F(Admission, TokensAndMessagesAreAnsweredWhileVideosHoldEveryPlace) {
  ASSERT_NO_FATAL_FAILURE(start(withVideoQueue({1, 1, 8})));
  // One video in the only judging slot, for as long as the test likes, and one waiting.
  VideoQueue& queue = harness->service->videoQueue();
  VideoQueue::Refusal refusal;
  std::optional<VideoQueue::Place> judged = queue.admit("192.0.2.1", refusal);
  std::optional<VideoQueue::Place> waiting = queue.admit("192.0.2.2", refusal);
  ASSERT_TRUE(judged && waiting);
  judged->waitTurn();

  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  auto issued = client()->Post("/livingdetection/init", httplib::Params{{"initMsg", init.data()}});
  ASSERT_TRUE(issued) << "no token while videos hold the queue: " << httplib::to_string(issued.error());
  ASSERT_EQ(codeOf(issued->body), "0000") << issued->body;
  const std::string token = memberOf(issued->body, "token");
  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{blankJpeg()}, nullptr, harness->now);
  ASSERT_TRUE(message);
  auto uploaded = client()->Post("/livingdetection/rpverifyh5/public/uploadVerifyMsg",
                                 httplib::Params{{"token", token}, {"verifyMsg", *message}});
  ASSERT_TRUE(uploaded) << "no answer to a message while videos hold the queue";
  EXPECT_EQ(codeOf(uploaded->body), "0000") << uploaded->body;

  // A third video is refused from its headers: its body is never sent, and never waited for.
  const std::string refused = exchange(postHeaders(kVideoPath, "1000000"));
  EXPECT_EQ(statusOf(refused), 503) << refused;
  EXPECT_TRUE(hasHeader(refused, "Retry-After: ")) << refused;
  EXPECT_EQ(codeOf(bodyOf(refused)), "1011");
  EXPECT_EQ(memberOf(bodyOf(refused), "msg"), "video queue full, try again later");

  // A place given back is taken by the next video, which is then read and judged as ever.
  waiting.reset();
  const std::string body = "token=unknown&sessionVideo=AAAA&timeline=AAAA";
  const std::string taken = exchange(postHeaders(kVideoPath, std::to_string(body.size())) + body);
  EXPECT_EQ(codeOf(bodyOf(taken)), "1002") << taken;
}

// A refused video whose body starts with what looks like another request, and goes on with
// `more` bytes: the body is never taken for the connection's next request.
const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
std::string smugglingVideo(size_t more) {
  return postHeaders(kVideoPath, std::to_string(kSmuggled.size() + more)) + kSmuggled;
}

TEST_F(Admission, OverTlsARefusedVideosConnectionEndsWithItsAnswer) {
  ASSERT_NO_FATAL_FAILURE(start(withVideoQueue({1, 0, 8})));
  VideoQueue::Refusal refusal;
  std::optional<VideoQueue::Place> judged = harness->service->videoQueue().admit("192.0.2.1", refusal);
  ASSERT_TRUE(judged);
  RawConnection connection(port, true);
  ASSERT_TRUE(connection.connected());
  // The head and the body's start in one record, answered; then more of the body follows,
  // unless the connection has ended already.
  ASSERT_TRUE(connection.send(smugglingVideo(8192)));
  EXPECT_EQ(statusOf(connection.response()), 503);
  connection.send(std::string(8192, 'A'));
  EXPECT_TRUE(connection.endedByServer()) << "the body was read on as another request";
}

TEST_F(Admission, BehindAProxyARefusedVideosBodyIsReadAndDropped) {
  ASSERT_NO_FATAL_FAILURE(start(withVideoQueue({1, 0, 8}), 256u << 20, false));
  VideoQueue::Refusal refusal;
  std::optional<VideoQueue::Place> judged = harness->service->videoQueue().admit("192.0.2.1", refusal);
  ASSERT_TRUE(judged);
  // The proxy's connection goes on serving: the next answer is its next request's.
  RawConnection connection(port, false);
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.send(smugglingVideo(64u << 10) + std::string(64u << 10, 'A')));
  EXPECT_EQ(statusOf(connection.response()), 503);
  ASSERT_TRUE(connection.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string next = connection.response();
  EXPECT_EQ(statusOf(next), 200) << next;
  EXPECT_EQ(bodyOf(next), R"({"status":"ok"})");
}

TEST_F(Admission, AClientHasOnlyItsShareOfVideosInFlight) {
  ASSERT_NO_FATAL_FAILURE(start(withVideoQueue({1, 8, 2})));
  VideoQueue& queue = harness->service->videoQueue();
  VideoQueue::Refusal refusal;
  std::optional<VideoQueue::Place> first = queue.admit("198.51.100.7", refusal);
  std::optional<VideoQueue::Place> second = queue.admit("198.51.100.7", refusal);
  ASSERT_TRUE(first && second);
  const std::string body = "token=unknown&sessionVideo=AAAA&timeline=AAAA";
  struct Case {
    const char* client;
    int status;
    const char* code;
  } cases[] = {
      {"198.51.100.7", 429, "1011"},  // its two places are taken
      {"198.51.100.8", 404, "1002"},  // another address is read and judged as ever
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    const std::string answer = exchange(postHeaders(kVideoPath, std::to_string(body.size()), c.client) + body);
    EXPECT_EQ(statusOf(answer), c.status) << answer;
    EXPECT_EQ(codeOf(bodyOf(answer)), c.code) << answer;
    EXPECT_EQ(hasHeader(answer, "Retry-After: "), c.status == 429) << answer;
  }
  EXPECT_EQ(queue.heldBy("198.51.100.7"), 2u);
  EXPECT_EQ(queue.held(), 2u) << "a refused or finished video keeps no place";
}

TEST(VideoQueue, AdmitsUpToItsPlacesAndEachClientsShare) {
  VideoQueue queue({1, 2, 2});
  VideoQueue::Refusal refusal;
  std::optional<VideoQueue::Place> a1 = queue.admit("a", refusal);
  std::optional<VideoQueue::Place> a2 = queue.admit("a", refusal);
  EXPECT_TRUE(a1 && a2);
  EXPECT_FALSE(queue.admit("a", refusal));
  EXPECT_EQ(refusal, VideoQueue::Refusal::ClientBusy);
  std::optional<VideoQueue::Place> b1 = queue.admit("b", refusal);
  EXPECT_TRUE(b1);
  EXPECT_FALSE(queue.admit("c", refusal));
  EXPECT_EQ(refusal, VideoQueue::Refusal::Full);
  // A place moved keeps counting once; destroyed, it is free for anyone.
  std::optional<VideoQueue::Place> moved(std::move(*a1));
  a1.reset();
  EXPECT_EQ(queue.held(), 3u);
  moved.reset();
  EXPECT_TRUE(queue.admit("c", refusal));
  EXPECT_EQ(refusal, VideoQueue::Refusal::None);
  EXPECT_EQ(queue.held(), 2u) << "the place admitted for c was given back when dropped";
}

}  // namespace

namespace {

TEST_F(Admission, ABodyThatWouldOverrunTheBudgetIsRefusedBeforeItIsRead) {
  ASSERT_NO_FATAL_FAILURE(start(anyActionSettings(), 1u << 20));
  // A slow upload holds 1000 KiB of the 1 MiB budget while its body trickles in.
  const size_t heldBytes = 1000u << 10;
  RawConnection slow(port, tls);
  ASSERT_TRUE(slow.send(postHeaders("/clc/push", std::to_string(heldBytes)) + "req="));
  for (int i = 0; i < 3000 && server->bodyBytesInFlight() < heldBytes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server->bodyBytesInFlight(), heldBytes);

  // Above the 24 KiB left, and small enough to be sent whole before the server answers.
  const std::string chunk(40u << 10, 'A');
  std::ostringstream chunkSize;
  chunkSize << std::hex << chunk.size();
  struct Case {
    const char* name;
    std::string request;  // headers only for a stated length: the body is never sent
  } cases[] = {
      {"stated length", postHeaders("/livingdetection/rpverifyh5/public/uploadVerifyMsg", std::to_string(chunk.size()))},
      {"chunked", postHeaders("/clc/push", "chunked") + chunkSize.str() + "\r\n" + chunk + "\r\n"},
      {"video", postHeaders(kVideoPath, "1000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refused = exchange(c.request);
    EXPECT_EQ(statusOf(refused), 503) << refused;
    EXPECT_TRUE(hasHeader(refused, "Retry-After: ")) << refused;
    EXPECT_EQ(codeOf(bodyOf(refused)), "1011") << refused;
  }
  EXPECT_EQ(server->bodyBytesInFlight(), heldBytes) << "a refused request keeps nothing of the budget";

  // Once the slow upload is answered, its bytes are free for the next.
  ASSERT_TRUE(slow.send(std::string(heldBytes - 4, 'A')));
  EXPECT_EQ(codeOf(bodyOf(slow.response())), "1001");  // a log record far above its limit
  EXPECT_EQ(server->bodyBytesInFlight(), 0u);
  const std::string taken = exchange(postHeaders("/clc/push", std::to_string(chunk.size())) + chunk);
  EXPECT_NE(statusOf(taken), 503) << taken;
}

TEST(BodyBudget, CountsClaimsUntilTheyEndAndKeepsHeadroomForOthers) {
  BodyBudget budget(1000);
  std::optional<BodyBudget::Claim> message = budget.reserve(600);
  ASSERT_TRUE(message);
  EXPECT_FALSE(budget.reserve(401));
  EXPECT_FALSE(budget.reserve(SIZE_MAX)) << "no stated length wraps the count around";
  // A kind that leaves 250 bytes to the others gets no further than 750 in flight.
  std::optional<BodyBudget::Claim> video = budget.reserve(100, 250);
  ASSERT_TRUE(video);
  EXPECT_FALSE(video->grow(51));
  EXPECT_TRUE(video->grow(50));
  EXPECT_FALSE(budget.reserve(1, 250));
  EXPECT_TRUE(budget.reserve(250)) << "the headroom is the others' to take";
  EXPECT_EQ(budget.inFlight(), 750u);
  std::optional<BodyBudget::Claim> moved(std::move(*message));
  message.reset();
  EXPECT_EQ(budget.inFlight(), 750u) << "a moved claim counts once";
  moved.reset();
  video.reset();
  EXPECT_EQ(budget.inFlight(), 0u);
}

}  // namespace
