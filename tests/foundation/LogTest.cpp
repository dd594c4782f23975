/*
 * Checks the lines LDTLogWrite produces. Error and Debug lines are wrapped in colour escapes and
 * end with " :( ", while Warning lines are plain. Debug lines appear only while
 * KyLivingSetDebugLogEnabled is on, and that switch is process-wide, so each test turns it off
 * again. LogCapture gathers lines in the first two tests. StderrToFile swaps the standard error
 * descriptor in the third, to show the escapes are left out when output goes to a file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/LogCapture.h"
#include "utils/LDTLog.h"

// The "hidden" line is written with debug output off, so three writes are expected rather than
// four.
TEST(Log, ErrorWarningAndDebugLinesHaveTheirExactForm) {
  LogCapture capture;
  LDTLogWrite(KyLivingLogLevel::Error, "base64Decode", 42, "base64 length error %d", 3);
  LDTLogWrite(KyLivingLogLevel::Warning, "timeErapsed", 7, "%s", "late");
  KyLivingSetDebugLogEnabled(false);
  LDTLogWrite(KyLivingLogLevel::Debug, "verifyEntry", 9, "hidden");
  KyLivingSetDebugLogEnabled(true);
  LDTLogWrite(KyLivingLogLevel::Debug, "verifyEntry", 9, "DEICEID : %s", "abc");
  KyLivingSetDebugLogEnabled(false);

  std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\x1b[31m [LDT][ERRO]base64Decode[42]:base64 length error 3 :( \x1b[0m\n");
  EXPECT_EQ(lines[1], "[LDT][WARN]timeErapsed[7]:late\n");
  EXPECT_EQ(lines[2], "\x1b[31m [LDT][DEBG]verifyEntry[9]:DEICEID : abc :( \x1b[0m\n");
}

// Four threads write 200 lines each, 800 in total. Each line must start with the full prefix and
// end in a newline, so writes from different threads must not mix within a line.
TEST(Log, LinesFromManyThreadsArriveWhole) {
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LDTLogWrite(KyLivingLogLevel::Warning, "worker", t, "line %d", i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("[LDT][WARN]worker[", 0), 0u);
    EXPECT_EQ(line.back(), '\n');
  }
}

// Points standard error at a file for the lifetime of the object, as a host's log redirection does.
class StderrToFile {
 public:
  // The flush sends buffered output to the original stream before the swap. After dup2 the stderr
  // descriptor holds the file open, so the extra descriptor can be closed.
  StderrToFile() : path_(::testing::TempDir() + "kyld_log_stderr.txt") {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StderrToFile() { restore(); }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

  // Restores standard error and returns what was written to it meanwhile.
  std::string release() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // saved_ is -1 after the first restore, so calling release() and then the destructor restores
  // only once.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// The expected text is the same form as in the captured test, minus the escapes; the leading space
// of Error and Debug lines remains.
TEST(Log, RedirectedStandardErrorGetsNoColourEscapes) {
  StderrToFile redirected;
  LDTLogWrite(KyLivingLogLevel::Error, "startDetect", 12, "session timed out");
  KyLivingSetDebugLogEnabled(true);
  LDTLogWrite(KyLivingLogLevel::Debug, "verifyEntry", 9, "%s", "abc");
  KyLivingSetDebugLogEnabled(false);
  LDTLogWrite(KyLivingLogLevel::Warning, "timeErapsed", 7, "late");
  std::string written = redirected.release();

  EXPECT_EQ(written.find('\x1b'), std::string::npos);
  EXPECT_EQ(written,
            " [LDT][ERRO]startDetect[12]:session timed out :( \n"
            " [LDT][DEBG]verifyEntry[9]:abc :( \n"
            "[LDT][WARN]timeErapsed[7]:late\n");
}
