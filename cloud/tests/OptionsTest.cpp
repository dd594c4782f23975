// kyld-cloud's configuration: a file, the environment and the command line, each overriding
// what came before; refusals that name what is wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CloudOptions.h"
#include "DevelopmentMaterialGuard.h"
#include "CloudTestSupport.h"

namespace {

// Gives each test a scratch directory for configuration files and clears, after it, the
// environment variables these tests set, so a value left by one test cannot change how the next
// one parses.
class CloudOptionsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Only these four are cleared here; the tests that set other variables unset them right after
    // their own parse.
    for (const char* name : {"KYLD_CLOUD_THREADS", "KYLD_CLOUD_POLICY", "KYLD_CLOUD_PLAIN_HTTP", "KYLD_CLOUD_CONFIG"}) {
      unsetenv(name);
    }
  }
  // Every call writes the same cloud.conf in the scratch directory, replacing what an earlier call
  // wrote.
  std::string configFile(const std::string& text) {
    const std::string path = (dir.path() / "cloud.conf").string();
    std::ofstream(path) << text;
    return path;
  }
  ScratchDir dir;
};

// Settings come in three layers. The file sets port, retention, policy and verbose; the
// environment sets threads to 8 and plain HTTP; the command line sets threads to 16. Since threads
// appears in all three, its final value of 16 shows which layer wins.
TEST_F(CloudOptionsTest, CommandLineOverridesEnvironmentOverridesFile) {
  const std::string file = configFile(
      "# the operator's settings\n"
      "listen = 127.0.0.1:9000\n"
      "threads = 4\n"
      "policy = any\n"
      "retention-days = 7\n"
      "verbose = true\n");
  setenv("KYLD_CLOUD_THREADS", "8", 1);
  setenv("KYLD_CLOUD_PLAIN_HTTP", "true", 1);
  std::string error;
  // The file is named on the command line, yet its contents stay the lowest layer: its threads = 4
  // loses to both the environment and --threads.
  auto options = parseCloudOptions({"--config", file, "--threads", "16"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->port, 9000);       // from the file
  EXPECT_EQ(options->retentionDays, 7);
  EXPECT_EQ(options->policy, "any");
  EXPECT_TRUE(options->verbose);
  EXPECT_TRUE(options->plainHttp);      // from the environment
  EXPECT_EQ(options->threads, 16);      // the command line wins over both
}

// Each refusal is checked by a substring of the error text, which must name the option, value or
// source at fault.
TEST_F(CloudOptionsTest, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* environmentPolicy;
    const char* reason;
  } cases[] = {
      {"unknown option", {"--frob"}, nullptr, "unknown option '--frob'"},
      {"bad policy value", {"--policy", "7"}, nullptr, "bad or missing value for --policy"},
      {"default the policy refuses", {"--policy", "625", "--default-actions", "62"}, nullptr, "not accepted by the policy"},
      {"bad environment value", {}, "sometimes", "in the environment"},
      {"missing file", {"--config", "/nonexistent/cloud.conf"}, nullptr, "cannot read the configuration file"},
      // The admin listener answers readiness and metrics without a key: never where anyone reaches it.
      {"admin listener on every address", {"--admin-listen", "0.0.0.0:9100"}, nullptr, "loopback or private address"},
      {"admin listener on a public address", {"--admin-listen", "203.0.113.7:9100"}, nullptr, "loopback or private"},
      {"admin listener on a name", {"--admin-listen", "metrics.example.com:9100"}, nullptr, "loopback or private"},
      {"admin listener without a port", {"--admin-listen", "127.0.0.1"}, nullptr, "bad or missing value"},
      {"no place for a client's video", {"--videos-per-client", "0"}, nullptr, "bad or missing value for --videos-per-client"},
      {"budget below the largest request", {"--max-body-bytes-in-flight", "32M"}, nullptr,
       "bad or missing value for --max-body-bytes-in-flight"},
      {"budget in an unknown unit", {"--max-body-bytes-in-flight", "1T"}, nullptr,
       "bad or missing value for --max-body-bytes-in-flight"},
      {"budget beyond any machine", {"--max-body-bytes-in-flight", "999999999G"}, nullptr,
       "bad or missing value for --max-body-bytes-in-flight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // KYLD_CLOUD_POLICY is set only for the case that tests an environment value, and unset for
    // all others, so "sometimes" cannot make another case fail for a different reason.
    if (c.environmentPolicy) setenv("KYLD_CLOUD_POLICY", c.environmentPolicy, 1);
    else unsetenv("KYLD_CLOUD_POLICY");
    std::string error;
    EXPECT_FALSE(parseCloudOptions(c.args, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  // A file line without "=" is refused, and the error points at the file and its line as
  // cloud.conf:1.
  EXPECT_FALSE(parseCloudOptions({"--config", configFile("threads 4\n")}, error));
  EXPECT_NE(error.find("cloud.conf:1"), std::string::npos) << error;
}

TEST_F(CloudOptionsTest, TheAdminListenerTakesLoopbackAndPrivateAddresses) {
  for (const char* address : {"127.0.0.1:9100", "[::1]:9100", "::1:9100", "localhost:9100", "10.1.2.3:9100",
                              "172.16.0.9:9100", "172.31.255.1:9100", "192.168.1.20:9100", "fd00::5:9100"}) {
    std::string error;
    auto options = parseCloudOptions({"--admin-listen", address}, error);
    // gtest evaluates the streamed message only when the assertion fails, so `error` is printed
    // only for a refused address.
    EXPECT_TRUE(options) << address << ": " << error;
  }
  for (const char* address : {"172.32.0.1:9100", "172.15.0.1:9100", "11.0.0.1:9100", ":::9100", "2001:db8::1:9100"}) {
    std::string error;
    EXPECT_FALSE(parseCloudOptions({"--admin-listen", address}, error)) << address;
  }
}

// The byte budget takes a plain number or a K, M or G suffix in powers of 1024: 65536K is 65536 ×
// 1024 = 67108864, the same 64 << 20 as the plain number.
TEST_F(CloudOptionsTest, ReadsTheLimitsOfWhatIsTakenInAtOnce) {
  struct Case {
    std::vector<std::string> args;
    int videoSlots, videoQueue, videosPerClient;
    uint64_t bodyBytes;
  } cases[] = {
      {{}, 0, 4, 2, uint64_t{256} << 20},  // the defaults: half the cores judge videos
      {{"--video-slots", "3", "--video-queue", "0", "--videos-per-client", "1"}, 3, 0, 1, uint64_t{256} << 20},
      {{"--max-body-bytes-in-flight", "67108864"}, 0, 4, 2, uint64_t{64} << 20},
      {{"--max-body-bytes-in-flight", "65536K"}, 0, 4, 2, uint64_t{64} << 20},
      {{"--max-body-bytes-in-flight", "512M"}, 0, 4, 2, uint64_t{512} << 20},
      {{"--max-body-bytes-in-flight", "2G"}, 0, 4, 2, uint64_t{2} << 30},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The arguments joined by spaces label each case in failure output; the defaults case gets an
    // empty label.
    for (const auto& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    std::string error;
    auto options = parseCloudOptions(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->videoSlots, c.videoSlots);
    EXPECT_EQ(options->videoQueue, c.videoQueue);
    EXPECT_EQ(options->videosPerClient, c.videosPerClient);
    EXPECT_EQ(options->maxBodyBytesInFlight, c.bodyBytes);
  }
}

// A cloud that judges only what the device computed passes a forged message: the video is
// required unless the operator gives that up by name.
TEST_F(CloudOptionsTest, TheSessionVideoIsRequiredUnlessGivenUpByName) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* environment;  // KYLD_CLOUD_WITHOUT_VIDEO_EVIDENCE, when set
    bool requireVideo;
  } cases[] = {
      {"by default", {}, nullptr, true},
      {"--require-video, the old spelling of the default", {"--require-video"}, nullptr, true},
      {"given up", {"--without-video-evidence"}, nullptr, false},
      {"given up with the old flag beside it", {"--require-video", "--without-video-evidence"}, nullptr, false},
      {"given up in the environment", {}, "1", false},
      {"the environment's false", {}, "false", true},
      {"given up in the configuration file", {"--config", "FILE"}, nullptr, false},
  };
  // Written once, after the case table is built; only the case whose arguments hold "FILE" reads
  // it.
  const std::string file = configFile("without-video-evidence = true\n");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // "FILE" is replaced here because the file's path exists only at run time, after the table is
    // built.
    for (std::string& arg : args) arg = arg == "FILE" ? file : arg;
    if (c.environment) setenv("KYLD_CLOUD_WITHOUT_VIDEO_EVIDENCE", c.environment, 1);
    std::string error;
    auto options = parseCloudOptions(args, error);
    // Unset before the ASSERT below, because a failed ASSERT returns from the test and would
    // otherwise leave the variable set for the remaining cases.
    unsetenv("KYLD_CLOUD_WITHOUT_VIDEO_EVIDENCE");
    ASSERT_TRUE(options) << c.name << ": " << error;
    EXPECT_EQ(options->requireVideo, c.requireVideo) << c.name;
  }
}

// A physical camera is required only when the operator says so, wherever it is said.
TEST_F(CloudOptionsTest, APhysicalCameraIsRequiredOnlyWhenAsked) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* environment;  // KYLD_CLOUD_REQUIRE_CAMERA, when set
    bool requireCamera;
  } cases[] = {
      {"by default", {}, nullptr, false},
      {"on the command line", {"--require-camera"}, nullptr, true},
      {"in the environment", {}, "true", true},
      {"the environment's false", {}, "0", false},
      {"in the configuration file", {"--config", "FILE"}, nullptr, true},
  };
  const std::string file = configFile("require-camera = true\n");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) arg = arg == "FILE" ? file : arg;
    // Set for this one parse only, and unset again before the assertions for the same reason as in
    // the video test above.
    if (c.environment) setenv("KYLD_CLOUD_REQUIRE_CAMERA", c.environment, 1);
    std::string error;
    auto options = parseCloudOptions(args, error);
    unsetenv("KYLD_CLOUD_REQUIRE_CAMERA");
    ASSERT_TRUE(options) << c.name << ": " << error;
    EXPECT_EQ(options->requireCamera, c.requireCamera) << c.name;
    EXPECT_TRUE(options->requireVideo) << c.name << ": the video stays required beside it";
  }
  // The flag must also appear in the usage text, not only be parsed.
  EXPECT_NE(cloudUsage().find("--require-camera"), std::string::npos);
}

// The development keys and certificate are public: anything that lets clients beyond this
// machine reach the cloud refuses them, unless a test says it means to.
TEST_F(CloudOptionsTest, TheDevelopmentMaterialServesThisMachineOnly) {
  namespace fs = std::filesystem;
  // Material outside the development set: a keys directory holding a keys.env, plus certificate
  // and key files. They are passed together as ownMaterial.
  const fs::path own = dir.path() / "own-keys";
  fs::create_directories(own);
  std::ofstream(own / "keys.env") << "FIXED_IV=an-operators-ivxx\n";
  const std::string ownCert = (dir.path() / "cert.pem").string(), ownKey = (dir.path() / "key.pem").string();
  std::ofstream(ownCert) << "a certificate";
  std::ofstream(ownKey) << "a key";
  const std::vector<std::string> ownMaterial{"--keys", own.string(), "--tls-cert", ownCert, "--tls-key", ownKey};
  // Appends to a copy of `args`, so ownMaterial itself stays unchanged for other cases.
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* refusal;  // null: may start
  } cases[] = {
      {"loopback", {}, nullptr},
      {"IPv6 loopback", {"--listen", "[::1]:8443"}, nullptr},
      {"every address", {"--listen", "0.0.0.0:8443"}, "the public development keys (keys/dev) and TLS certificate"},
      {"a private address", {"--listen", "192.168.1.5:8443"}, "refusing to serve"},
      {"behind a proxy", {"--plain-http", "--listen", "127.0.0.1:8080", "--trusted-proxies", "127.0.0.1"},
       "the public development keys (keys/dev) beyond"},
      {"admin listener off loopback", {"--admin-listen", "10.0.0.5:9100"}, "refusing to serve"},
      {"a test that means it", {"--listen", "0.0.0.0:8443", "--allow-dev-keys"}, nullptr},
      {"the operator's own", with(ownMaterial, {"--listen", "0.0.0.0:8443"}), nullptr},
      {"own keys, development certificate", {"--keys", own.string(), "--listen", "0.0.0.0:8443"},
       "the development TLS certificate of the build"},
      {"own keys behind a proxy", {"--keys", own.string(), "--plain-http", "--trusted-proxies", "127.0.0.1"}, nullptr},
  };
  // Every case must parse first; the refusals come only from developmentMaterialRefusal, applied
  // as a separate step to the parsed options.
  for (const Case& c : cases) {
    std::string error;
    auto options = parseCloudOptions(c.args, error);
    ASSERT_TRUE(options) << c.name << ": " << error;
    const std::optional<std::string> refusal = developmentMaterialRefusal(*options);
    if (c.refusal == nullptr) {
      // The dereference in the message is reached only when a refusal exists, since gtest
      // evaluates the streamed part only on failure.
      EXPECT_FALSE(refusal) << c.name << ": " << *refusal;
    } else {
      ASSERT_TRUE(refusal) << c.name;
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << c.name << ": " << *refusal;
    }
  }
  // The environment variable grants the same exception as --allow-dev-keys for a listener on every
  // address; it is unset before the ASSERT so it cannot outlive this parse.
  setenv("KYLD_CLOUD_ALLOW_DEV_KEYS", "1", 1);
  std::string error;
  auto options = parseCloudOptions({"--listen", "0.0.0.0:8443"}, error);
  unsetenv("KYLD_CLOUD_ALLOW_DEV_KEYS");
  ASSERT_TRUE(options) << error;
  EXPECT_FALSE(developmentMaterialRefusal(*options)) << "KYLD_CLOUD_ALLOW_DEV_KEYS=1";
}

}  // namespace
