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
  void TearDown() override {
    for (const char* name : {"KYLD_CLOUD_THREADS", "KYLD_CLOUD_POLICY", "KYLD_CLOUD_PLAIN_HTTP", "KYLD_CLOUD_CONFIG"}) {
      unsetenv(name);
    }
  }
  std::string configFile(const std::string& text) {
    const std::string path = (dir.path() / "cloud.conf").string();
    std::ofstream(path) << text;
    return path;
  }
  ScratchDir dir;
};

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
  auto options = parseCloudOptions({"--config", file, "--threads", "16"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->port, 9000);       // from the file
  EXPECT_EQ(options->retentionDays, 7);
  EXPECT_EQ(options->policy, "any");
  EXPECT_TRUE(options->verbose);
  EXPECT_TRUE(options->plainHttp);      // from the environment
  EXPECT_EQ(options->threads, 16);      // the command line wins over both
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environmentPolicy) setenv("KYLD_CLOUD_POLICY", c.environmentPolicy, 1);
    else unsetenv("KYLD_CLOUD_POLICY");
    std::string error;
    EXPECT_FALSE(parseCloudOptions(c.args, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(parseCloudOptions({"--config", configFile("threads 4\n")}, error));
  EXPECT_NE(error.find("cloud.conf:1"), std::string::npos) << error;
}

}  // namespace
