#include <kylivingdetection/KyLivingDetectionManager.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/https/LoopbackHttpsServer.h"
#include "platform/movie/KyMovieFiles.h"
#include "harness/session/SessionFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TinyFilesystem.h"


namespace {

class SessionDelivery : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    ASSERT_EQ(KyLivingDetectionManager::verifyInit(5).code(), KLD_SUCCESS);
  }
  void TearDown() override {
    SessionFixture::TearDown();
    KyLivingConfig::shareInstance()->SetCloudHost("");
    KyMovieFiles::setDocumentsDirectory("");
  }

  KyLivingDetectResult passMouthOpenSession() {
    open(5, 2);
    scriptReadiness();
    scriptMouthOpen();
    runScript();
    EXPECT_TRUE(controller->isFinished());
    EXPECT_TRUE(waitForResult(60));
    std::lock_guard<std::mutex> lock(resultsMutex);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? KyLivingDetectResult() : results.front();
  }
};

TEST_F(SessionDelivery, UploadAnsweredWith0000ReplacesTheDataByTheRecordId) {
  LoopbackHttpsServer cloud;
  cloud.configureClient(10000);
  KyLivingConfig::shareInstance()->SetIsAutoUploadVerifyMsg(true);
  struct Case {
    const char* mode;
    bool recordId;
  };
  for (const Case& c : {Case{"json", true}, Case{"other", false}}) {
    SCOPED_TRACE(c.mode);
    results.clear();
    cloud.setMode(c.mode);
    const KyLivingDetectResult result = passMouthOpenSession();
    EXPECT_EQ(result.code(), KLD_SUCCESS);
    if (c.recordId) {
      EXPECT_EQ(result.data(), "R1");
    } else {
      EXPECT_EQ(result.data().rfind("flatbuffer@", 0), 0u);
    }
    controller->stopRunning();
  }
  const std::vector<ReceivedRequest> requests = cloud.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.front().path, "/livingdetection/rpverifyh5/public/uploadVerifyMsg");
  EXPECT_EQ(requests.front().body.rfind("token=tokenABCDEFGHIJKLMNOP&verifyMsg=flatbuffer@", 0), 0u);
}

TEST_F(SessionDelivery, RecordedSessionCarriesItsSquareMovie) {
  const std::filesystem::path documents =
      std::filesystem::temp_directory_path() / ("kyld-session-video-" + std::to_string(::getpid()));
  struct Case {
    const char* token;
    const char* movie;  // "KyVideo" and the token's first ten characters
  };
  // Tokens are Base64: a "/" among the first ten characters puts the movie in a folder of its own.
  for (const Case& c : {Case{"tokenABCDEFGHIJKLMNOP", "KyVideotokenABCDE.mov"},
                        Case{"tok/en/ABCDEFGHIJKLMNOP", "KyVideotok/en/ABC.mov"}}) {
    SCOPED_TRACE(c.token);
    results.clear();
    std::filesystem::create_directories(documents);
    std::FILE* earlier = std::fopen((documents / "KyVideoearlier123.mov").c_str(), "w");
    ASSERT_NE(earlier, nullptr);
    std::fclose(earlier);
    KyMovieFiles::setDocumentsDirectory(documents.string());
    KyLivingConfig::shareInstance()->SetIsRecordLdtVideo(true);
    token = c.token;

    const KyLivingDetectResult result = passMouthOpenSession();
    ASSERT_EQ(result.code(), KLD_SUCCESS);
    const std::string path = KyLivingDetectionManager::GetLdtVideoFilePath(c.token);
    EXPECT_EQ(path, documents.string() + "/" + c.movie);
    ASSERT_TRUE(result.video().has_value());
    EXPECT_EQ(result.video()->size(), std::filesystem::file_size(path));
    EXPECT_EQ(KyLivingDetectionManager::GetLdtVideo(c.token), result.video());
    EXPECT_FALSE(std::filesystem::exists(documents / "KyVideoearlier123.mov"));

    const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                              "-of csv=p=0 '" + path + "'";
    std::FILE* pipe = ::popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "h264,480,480\n");
    controller->stopRunning();
    std::filesystem::remove_all(documents);
  }
}

// A recording the disk cannot hold whole: the session still passes, but without a video, with an
// error line, and with no cut-short movie left behind. With no room at all the movie cannot even
// begin; with room for its first bytes it fails on the way, its first 4 KiB written.
TEST_F(SessionDelivery, RecordingTheDiskCannotHoldIsDroppedFromThePassedSession) {
  struct Case {
    const char* what;
    size_t room;
  };
  for (const Case& c : {Case{"no room", 0}, Case{"room for the first bytes", 4096}}) {
    SCOPED_TRACE(c.what);
    std::string whyNot;
    std::unique_ptr<TinyFilesystem> disk = TinyFilesystem::mount(256 * 1024, whyNot);
    if (!disk) GTEST_SKIP() << whyNot;
    disk->fillLeaving(c.room);
    KyMovieFiles::setDocumentsDirectory(disk->path().string());
    KyLivingConfig::shareInstance()->SetIsRecordLdtVideo(true);
    results.clear();
    LogCapture log;

    useNoisyFrames();
    const KyLivingDetectResult result = passMouthOpenSession();
    EXPECT_EQ(result.code(), KLD_SUCCESS);
    EXPECT_FALSE(result.video().has_value());
    const std::string path = KyLivingDetectionManager::GetLdtVideoFilePath(token);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.contains("the session video " + path + " was not recorded whole"));
    EXPECT_TRUE(log.contains("No space left on device"));
    controller->stopRunning();
  }
}

// The documents folder removed while the movie is being written: the writer finishes a file that
// no longer has a name, and the passed session says so instead of carrying a video.
TEST_F(SessionDelivery, RecordingWhoseFolderIsGoneIsDroppedFromThePassedSession) {
  const std::filesystem::path documents =
      std::filesystem::temp_directory_path() / ("kyld-session-gone-" + std::to_string(::getpid()));
  std::filesystem::create_directories(documents);
  KyMovieFiles::setDocumentsDirectory(documents.string());
  KyLivingConfig::shareInstance()->SetIsRecordLdtVideo(true);
  LogCapture log;

  open(5, 2);
  for (int i = 0; i < 3; ++i) frame();  // the movie is open and has frames
  const std::string path = KyLivingDetectionManager::GetLdtVideoFilePath(token);
  ASSERT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove_all(documents);
  scriptReadiness();
  scriptMouthOpen();
  runScript();
  ASSERT_TRUE(waitForResult(60));

  std::lock_guard<std::mutex> lock(resultsMutex);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.front().code(), KLD_SUCCESS);
  EXPECT_FALSE(results.front().video().has_value());
  EXPECT_TRUE(log.contains("the session video " + path + " was not recorded whole"));
  std::filesystem::remove_all(documents);  // made again when the video was looked for
}

}  // namespace
