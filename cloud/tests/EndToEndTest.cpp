// The whole exchange over HTTPS on loopback: the host's server (an HTTPS client) asks for a
// token, the library checks it, seals and uploads a verification message with its own HTTP
// client, and the host's server reads the verdict. Log records arrive through the library's
// log reporting.
#include <gtest/gtest.h>
#include <httplib.h>
#include <kylivingdetection/KyLivingConfig.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "AdminServer.h"
#include "CloudServer.h"
#include "CloudTestSupport.h"
#include "utils/KyLivingHttpClient.h"
#include "utils/LogManager.h"
#include "utils/VerifyMsgBuilder.h"
#include "utils/VerifyProtocol.h"

namespace {

const std::string kApiKey = "host-server-key-0123456789";

// The development certificate, `threads` workers and bodies of at most 1 MiB.
ServerOptions testServerOptions(int threads) {
  ServerOptions options;
  options.certFile = devCertFile();
  options.keyFile = devKeyFile();
  options.threads = threads;
  options.maxRequestBytes = 1u << 20;
  return options;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.now = static_cast<int64_t>(time(nullptr));
    ServerOptions options = testServerOptions(8);
    options.apiKeys = std::make_shared<const ApiKeys>(std::vector<std::string>{kApiKey});
    server = std::make_unique<CloudServer>(*harness.service, options);
    port = server->bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    serving = std::thread([this] { server->serve(); });
    for (int i = 0; i < 500 && !server->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server->running());
    KyLivingConfig* config = KyLivingConfig::shareInstance();
    config->SetCloudHost("127.0.0.1:" + std::to_string(port));
    config->SetCloudCaFile(devCertFile());
  }

  void TearDown() override {
    if (server) server->stop();
    if (serving.joinable()) serving.join();
    KyLivingConfig::shareInstance()->SetCloudHost("");
  }

  // The host's server: an HTTPS client that verifies the cloud's certificate.
  std::unique_ptr<httplib::SSLClient> hostServer() {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(devCertFile().c_str());
    client->enable_server_certificate_verification(true);
    return client;
  }

  static std::string member(const KyJsonPtr& json, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json.get(), name);
    return cJSON_IsString(item) ? item->valuestring : "";
  }

  ScratchDir dir;
  ServiceHarness harness{(dir.path() / "cloud.db").string()};
  std::unique_ptr<CloudServer> server;
  std::thread serving;
  int port = 0;
};

TEST_F(EndToEnd, InitialisesUploadsAndReadsTheVerdictOnce) {
  auto portrait = portraitJpeg();
  if (!portrait) GTEST_SKIP() << "the portrait photograph is not installed";
  auto host = hostServer();

  KyLivingDetectResult init = KyVerifyProtocol::verifyInit(2);
  ASSERT_EQ(init.code(), 0);
  auto answer = host->Post("/livingdetection/init", httplib::Params{{"initMsg", init.data()}});
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  ASSERT_EQ(codeOf(answer->body), "0000") << answer->body;
  std::string token = memberOf(answer->body, "token");
  ASSERT_TRUE(KyVerifyProtocol::checkToken(token.c_str()).passed());

  auto message = sealVerifyMsg(std::vector<std::vector<uint8_t>>{*portrait}, nullptr, time(nullptr));
  ASSERT_TRUE(message);
  auto uploaded = KyLivingHttpClient::postVerifyMsg(token, *message);
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(member(*uploaded, "code"), "0000") << message->size();
  std::string recId = member(*uploaded, "recID");

  const std::string resultPath = "/livingdetection/result?recID=" + recId;
  auto verdict = host->Get(resultPath.c_str(), httplib::Headers{{"Authorization", "Bearer " + kApiKey}});
  ASSERT_TRUE(verdict);
  EXPECT_EQ(memberOf(verdict->body, "verdict"), "pass") << verdict->body;
  // The verdict says what was judged, so the host's server can match it to its session.
  EXPECT_EQ(memberOf(verdict->body, "sessionId"), memberOf(answer->body, "sessionId"));
  EXPECT_FALSE(memberOf(answer->body, "sessionId").empty());
  EXPECT_EQ(memberOf(verdict->body, "deviceDigest").size(), 32u);
  EXPECT_NE(verdict->body.find("\"livingType\":2"), std::string::npos) << verdict->body;

  // Anyone else holding the record id gets no verdict.
  for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer wrong-key-0123456789"}},
                                         httplib::Headers{{"Authorization", kApiKey}}}) {
    auto refused = host->Get(resultPath.c_str(), headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(codeOf(refused->body), "1010");
    EXPECT_EQ(refused->body.find("verdict"), std::string::npos);
  }

  auto replay = KyLivingHttpClient::postVerifyMsg(token, *message);
  ASSERT_TRUE(replay);
  EXPECT_EQ(member(*replay, "code"), "1004");
  EXPECT_EQ(harness.store->countRecords(), 1);
}

TEST_F(EndToEnd, StoresTheLibrarysLogRecords) {
  LogManager::startUpLog();
  LogManager::setCertifyId("C1");
  KyLivingDetectResult::initWithCode(3, "失败", "");  // a failure result reports itself
  KyLivingHttpClient::waitForAsyncRequests();
  EXPECT_EQ(harness.store->countLogs(), 1);
}

TEST_F(EndToEnd, AnswersJsonForErrorsBeforeAnyHandler) {
  auto host = hostServer();
  struct Case {
    const char* name;
    std::function<httplib::Result()> request;
    int status;
    const char* code;
  } cases[] = {
      {"oversized body", [&] { return host->Post("/clc/push", httplib::Params{{"req", std::string(2u << 20, 'A')}}); },
       413, "1001"},
      {"unknown path", [&] { return host->Get("/admin"); }, 404, "1008"},
      {"upload without fields", [&] { return host->Post("/livingdetection/rpverifyh5/public/uploadVerifyMsg", "", "text/plain"); },
       400, "1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.request();
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(codeOf(result->body), c.code) << result->body;
  }
}

TEST_F(EndToEnd, CapsBodiesOfEveryTransferEncoding) {
  // A chunked body has no Content-Length for the server's own limit to see: it is cut off at
  // the limit as it arrives instead of being held whole.
  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);
  size_t sent = 0;
  auto answer = client.Post(
      "/clc/push",
      [&sent](size_t, httplib::DataSink& sink) {
        const std::string chunk(64u << 10, 'A');
        if (sent >= (8u << 20)) {
          sink.done();
          return true;
        }
        sent += chunk.size();
        return sink.write(chunk.data(), chunk.size());
      },
      "application/x-www-form-urlencoded");
  if (answer) {
    EXPECT_EQ(answer->status, 413) << answer->body;
  }
  EXPECT_LT(sent, 8u << 20) << "the server read the whole chunked body";
  auto healthy = hostServer()->Get("/healthz");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->status, 200);
}

// Health is anyone's. Readiness and metrics tell who is paused and how verdicts go: on the
// service port, which the devices reach, they are the host servers' as the verdicts are; the
// admin listener, on an address of the operator's, answers them without a key and nothing else.
TEST_F(EndToEnd, AnswersHealthToAnyoneAndReadinessAndMetricsToKeysOrTheAdminListener) {
  AdminServer admin(*harness.service, server->apiKeys());
  const int adminPort = admin.bind("127.0.0.1", 0);
  ASSERT_GT(adminPort, 0);
  admin.start();
  httplib::Client adminClient("127.0.0.1", adminPort);
  auto host = hostServer();
  const httplib::Headers none, key{{"Authorization", "Bearer " + kApiKey}},
      otherKey{{"Authorization", "Bearer host-server-key-9999999999"}};
  const struct Case {
    const char* path;
    bool onAdmin;
    const httplib::Headers& headers;
    int status;
  } cases[] = {
      {"/healthz", false, none, 200},  {"/readyz", false, none, 401},    {"/metrics", false, none, 401},
      {"/readyz", false, otherKey, 401}, {"/metrics", false, otherKey, 401}, {"/readyz", false, key, 200},
      {"/metrics", false, key, 200},   {"/healthz", true, none, 200},    {"/readyz", true, none, 200},
      {"/metrics", true, none, 200},   {"/livingdetection/result?recID=x", true, key, 404},
      {"/livingdetection/init", true, none, 404},
  };
  for (const Case& c : cases) {
    auto answer = c.onAdmin ? adminClient.Get(c.path, c.headers) : host->Get(c.path, c.headers);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path << (c.onAdmin ? " on the admin listener" : "");
    if (c.status == 401) {
      EXPECT_EQ(answer->get_header_value("WWW-Authenticate"), "Bearer") << c.path;
    }
  }
  auto metrics = adminClient.Get("/metrics");
  ASSERT_TRUE(metrics);
  // The admin listener's own requests (scrapes) are not counted among the service's.
  for (const char* line : {"kyld_cloud_requests_total{endpoint=\"healthz\",status=\"200\"} 1\n",
                           "kyld_cloud_requests_total{endpoint=\"metrics\",status=\"401\"} 2\n",
                           "kyld_cloud_requests_total{endpoint=\"readyz\",status=\"200\"} 1\n",
                           "# TYPE kyld_cloud_judgement_seconds histogram", "kyld_cloud_paused_subjects 0"}) {
    EXPECT_NE(metrics->body.find(line), std::string::npos) << line << "\n" << metrics->body;
  }
}

// Keys that a reload could not read are not kept (the file may have revoked one): nobody reads
// a verdict, readiness says why, and the next good reload restores the endpoint.
TEST_F(EndToEnd, HostServerKeysThatCouldNotBeReloadedAreNotKept) {
  auto host = hostServer();
  const httplib::Headers key{{"Authorization", "Bearer " + kApiKey}};
  const std::string unavailable = R"({"code":"1012","msg":"result service unavailable: API keys could not be loaded"})";
  server->markApiKeysUnloadable();
  const std::function<httplib::Result()> requests[] = {
      [&] { return host->Get("/livingdetection/result?recID=x", key); },
      [&] { return host->Post("/livingdetection/result", key, "recID=x", "application/x-www-form-urlencoded"); },
      [&] { return host->Get("/livingdetection/result?recID=x"); },
      [&] { return host->Get("/readyz", key); },
  };
  for (const auto& request : requests) {
    auto answer = request();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, unavailable);
  }
  AdminServer admin(*harness.service, server->apiKeys());
  const int adminPort = admin.bind("127.0.0.1", 0);
  ASSERT_GT(adminPort, 0);
  admin.start();
  httplib::Client adminClient("127.0.0.1", adminPort);
  auto ready = adminClient.Get("/readyz");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 503);
  EXPECT_EQ(ready->body, R"({"status":"result service unavailable: API keys could not be loaded"})");
  std::string error;
  ASSERT_TRUE(server->reload(devCertFile(), devKeyFile(),
                             std::make_shared<const ApiKeys>(std::vector<std::string>{kApiKey}), error));
  auto result = host->Get("/livingdetection/result?recID=x", key);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);  // read, and no such record
  ready = adminClient.Get("/readyz");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200);
}

TEST_F(EndToEnd, ReloadServesTheNewCertificateToNewConnections) {
  const std::string cert = (dir.path() / "new-cert.pem").string();
  const std::string key = (dir.path() / "new-key.pem").string();
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
                           " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                           " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto trusting = [this](const std::string& ca) {
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(ca.c_str());
    client.enable_server_certificate_verification(true);
    return client.Get("/healthz");
  };
  std::string error;
  EXPECT_FALSE(server->reload(cert, devKeyFile(), nullptr, error)) << "a key of another certificate";
  EXPECT_TRUE(trusting(devCertFile()));
  ASSERT_TRUE(server->reload(cert, key, nullptr, error)) << error;
  EXPECT_TRUE(trusting(cert));
  EXPECT_FALSE(trusting(devCertFile()));
}

TEST(ClientAddress, TrustsForwardedAddressesOnlyFromTrustedProxies) {
  const std::vector<std::string> proxies{"127.0.0.1", "10.0.0.2"};
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  } cases[] = {
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},            // an untrusted peer's header means nothing
      {"127.0.0.1", "", "127.0.0.1"},                            // a trusted peer that forwarded nothing
      {"127.0.0.1", "198.51.100.1", "198.51.100.1"},             // the proxy's client
      {"127.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},    // what the client claimed itself is ignored
      {"127.0.0.1", "198.51.100.1, 10.0.0.2", "198.51.100.1"},   // through two trusted proxies
      {"127.0.0.1", " 10.0.0.2 ,127.0.0.1", "127.0.0.1"},        // only proxies: the peer itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " forwarding '" + c.forwardedFor + "'");
    EXPECT_EQ(clientAddress(c.peer, c.forwardedFor, proxies), c.client);
  }
}

TEST(PlainHttpServer, ServesOnLoopbackOnly) {
  ScratchDir dir;
  ServiceHarness harness((dir.path() / "cloud.db").string());
  ServerOptions options;
  options.plainHttp = true;
  options.threads = 2;
  CloudServer server(*harness.service, options);
  EXPECT_EQ(server.bind("0.0.0.0", 0), -1) << "plain HTTP belongs behind a proxy on this machine";
  const int port = server.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.serve(); });
  for (int i = 0; i < 500 && !server.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/healthz");
  server.stop();
  serving.join();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(EndToEnd, SecondServerCannotTakeTheSamePort) {
  CloudServer twin(*harness.service, testServerOptions(1));
  EXPECT_EQ(twin.bind("127.0.0.1", port), -1);
}

}  // namespace
