// kyld-cloud's configuration: a file, the environment and the command line, each overriding
// what came before; refusals that name what is wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "CloudOptions.h"
#include "CloudTestSupport.h"

namespace {

class CloudOptionsTest : public ::testing::Test {
 protected:
  // setenv changes the whole process, so every variable a test may set is removed, or later tests
  // would read it.
  void TearDown() override {
    for (const char* name : {"KYLD_CLOUD_THREADS", "KYLD_CLOUD_POLICY", "KYLD_CLOUD_PLAIN_HTTP", "KYLD_CLOUD_CONFIG"}) {
      unsetenv(name);
    }
  }
  // Rewrites cloud.conf in the scratch directory on each call and returns its path for --config.
  std::string configFile(const std::string& text) {
    const std::string path = (dir.path() / "cloud.conf").string();
    std::ofstream(path) << text;
    return path;
  }
  ScratchDir dir;
};

TEST_F(CloudOptionsTest, CommandLineOverridesEnvironmentOverridesFile) {
  // Each setting comes from one layer: the port from the listen line, plain-http from the
  // environment only, and threads from all three (4 in the file, 8 in the environment, 16 on the
  // command line), so the result is 16.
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
  // The file is named on the command line, yet its values still rank below the environment and the
  // flags.
  auto options = parseCloudOptions({"--config", file, "--threads", "16"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->port, 9000);       // from the file
  EXPECT_EQ(options->retentionDays, 7);
  EXPECT_EQ(options->policy, "any");
  EXPECT_TRUE(options->verbose);
  EXPECT_TRUE(options->plainHttp);      // from the environment
  EXPECT_EQ(options->threads, 16);      // the command line wins over both
}

// Each case must fail, with an error that contains the given fragment. The "default the policy
// refuses" case parses both values and fails only because the policy rejects the default actions.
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
    // Unset explicitly so an earlier case's environment policy does not carry into the next one.
    if (c.environmentPolicy) setenv("KYLD_CLOUD_POLICY", c.environmentPolicy, 1);
    else unsetenv("KYLD_CLOUD_POLICY");
    std::string error;
    EXPECT_FALSE(parseCloudOptions(c.args, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  // A line without '=' is refused, and the error names the file and line, "cloud.conf:1".
  EXPECT_FALSE(parseCloudOptions({"--config", configFile("threads 4\n")}, error));
  EXPECT_NE(error.find("cloud.conf:1"), std::string::npos) << error;
}

TEST_F(CloudOptionsTest, TheAdminListenerTakesLoopbackAndPrivateAddresses) {
  // Accepted: IPv4 and IPv6 loopback with or without brackets, localhost, 10.x, both ends of
  // 172.16–172.31, 192.168.x and fd00::. In "::1:9100" the last colon separates the port.
  for (const char* address : {"127.0.0.1:9100", "[::1]:9100", "::1:9100", "localhost:9100", "10.1.2.3:9100",
                              "172.16.0.9:9100", "172.31.255.1:9100", "192.168.1.20:9100", "fd00::5:9100"}) {
    std::string error;
    auto options = parseCloudOptions({"--admin-listen", address}, error);
    EXPECT_TRUE(options) << address << ": " << error;
  }
  // Refused: 172.32 and 172.15 just outside the private 172.16–172.31 block, a public 11.x
  // address, the IPv6 any-address "::" and a 2001:db8 address.
  for (const char* address : {"172.32.0.1:9100", "172.15.0.1:9100", "11.0.0.1:9100", ":::9100", "2001:db8::1:9100"}) {
    std::string error;
    EXPECT_FALSE(parseCloudOptions({"--admin-listen", address}, error)) << address;
  }
}

// Unlike --videos-per-client, which must be at least 1, --video-queue accepts 0.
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

}  // namespace
