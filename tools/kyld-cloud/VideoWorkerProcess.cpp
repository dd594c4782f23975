/*
 * Starts a worker process whose only channel is a socket pair, and runs the one exchange the
 * worker supports. start spawns the program with a reduced environment and default signal
 * handling, keeps only the channel open in the child, and makes the server's end nonblocking.
 * judge waits for Ready, sends the request header and the movie, and reads one answer, forwarding
 * Log messages as they arrive. end kills and reaps the process once. Every send and receive is
 * bounded by a deadline through poll, and a failure text ends with how the process ended.
 */
#include "VideoWorkerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "SessionVideoWire.h"
#include "VideoRefusals.h"

namespace {

using Clock = VideoWorkerProcess::Clock;

// Only what a sanitized build needs to run: no key, token or password of the server's reaches
// a worker through its environment.
constexpr const char* kPassedEnvironment[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"};

// Only variables set in the server's environment are passed; an unset one is left out rather than
// passed empty.
std::vector<std::string> workerEnvironment() {
  std::vector<std::string> environment;
  for (const char* name : kPassedEnvironment) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

// The pointers point into the strings' own buffers and end with the null that posix_spawn expects,
// so texts must outlive the result and stay unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnSettings {
 public:
  // File actions run in order. The channel is first copied onto descriptor 0, which drops its
  // close-on-exec flag, and closefrom then shuts every descriptor from 3 up, including the
  // original channel. Clearing the mask and resetting every signal to default keeps the worker
  // from inheriting the SIGINT and SIGTERM block that the server sets for its signal thread.
  explicit SpawnSettings(int channel) {
    posix_spawn_file_actions_init(&files_);
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_adddup2(&files_, channel, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever the server holds open (clients' connections, the database) stays with it, even
    // a descriptor another thread opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&files_, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&files_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  const posix_spawn_file_actions_t* files() const { return &files_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t files_;
  posix_spawnattr_t attributes_;
};

// A past deadline gives 0, so poll returns at once. Waits are capped at 60 seconds and
// awaitChannel polls again, so a deadline 90 seconds away is waited as 60000 and then about 30000
// milliseconds.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

// Waits for the channel to be readable or writable; false at the deadline.
bool awaitChannel(int channel, short events, Clock::time_point deadline) {
  // A timeout before the deadline only means the cap ran out, so the loop polls again. Readiness
  // also covers a hangup or an error, which the following send or recv then reports.
  for (;;) {
    pollfd watched{channel, events, 0};
    const int ready = poll(&watched, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || Clock::now() >= deadline) return false;
  }
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return "ended";
  switch (WTERMSIG(status)) {
    case SIGXCPU: return "used up its CPU time";
    case SIGSYS: return "made a system call its confinement forbids";
    // SIGKILL cannot tell the CPU time's hard limit from end's own kill, so the text names both.
    case SIGKILL: return "was killed (its CPU time's hard limit, or the server at its deadline)";
    default: return std::string("crashed (") + sigabbrev_np(WTERMSIG(status)) + ")";
  }
}

}  // namespace

std::unique_ptr<VideoWorkerProcess> VideoWorkerProcess::start(const std::string& program,
                                                              const std::vector<std::string>& arguments,
                                                              std::string& error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("cannot make a video worker's channel: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = workerEnvironment();
  std::vector<char*> argvPointers = pointersTo(argv), environmentPointers = pointersTo(environment);
  pid_t pid = -1;
  int spawned = 0;
  {
    SpawnSettings settings(ends[1]);
    spawned = posix_spawn(&pid, program.c_str(), settings.files(), settings.attributes(), argvPointers.data(),
                          environmentPointers.data());
  }
  ::close(ends[1]);
  // The worker's end is closed whether or not the spawn worked; otherwise the server's copy would
  // keep the channel open after the worker exits, and recv would wait for the deadline instead of
  // seeing end of file. posix_spawn returns the error number rather than setting errno.
  if (spawned != 0) {
    ::close(ends[0]);
    error = "cannot start a video worker (" + program + "): " + std::strerror(spawned);
    return nullptr;
  }
  // Nonblocking, so send and recv return EAGAIN instead of blocking, and every wait goes through
  // poll with a deadline.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<VideoWorkerProcess>(new VideoWorkerProcess(pid, ends[0]));
}

VideoWorkerProcess::~VideoWorkerProcess() {
  end(false);
  ::close(channel_);
}

bool VideoWorkerProcess::sendBytes(const uint8_t* bytes, size_t size, Clock::time_point deadline, std::string& failure) {
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a worker that closed its end into an EPIPE failure instead of a SIGPIPE
    // that would end the server.
    const ssize_t n = ::send(channel_, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitChannel(channel_, POLLOUT, deadline)) continue;
    failure = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "took no movie before its deadline"
                                                                 : "closed its channel before taking the movie";
    return false;
  }
  return true;
}

bool VideoWorkerProcess::receiveBytes(uint8_t* into, size_t size, Clock::time_point deadline, std::string& failure) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(channel_, into + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitChannel(channel_, POLLIN, deadline)) continue;
    // recv returning 0 means the worker closed its end.
    failure = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "gave no answer before its deadline"
                                                                 : "closed its channel without an answer";
    return false;
  }
  return true;
}

bool VideoWorkerProcess::receive(Clock::time_point deadline, int64_t maxFrames, uint8_t& kind,
                                 std::vector<uint8_t>& payload, std::string& failure) {
  uint8_t header[kWorkerMessageHeaderBytes];
  if (!receiveBytes(header, sizeof header, deadline, failure)) return false;
  std::optional<WorkerMessageHeader> message = decodeWorkerMessageHeader(header, maxFrames);
  // A rejected header ends the exchange before any payload is allocated; a zero-length payload
  // needs no further read.
  if (!message) {
    failure = "sent a malformed message";
    return false;
  }
  kind = static_cast<uint8_t>(message->kind);
  payload.resize(message->length);
  return receiveBytes(payload.data(), payload.size(), deadline, failure);
}

VideoWorkerProcess::Outcome VideoWorkerProcess::judge(const std::vector<uint8_t>& movie,
                                                      const SessionVideoLimits& limits, Clock::time_point readyBy,
                                                      Clock::duration answerTime, const LogSink& log) {
  Outcome outcome;
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
  // Reads until the first message that is not Log, passing each Log payload to log on the way;
  // returns false, with failure set, when a read fails or times out.
  auto next = [&](Clock::time_point deadline) {
    while (receive(deadline, limits.maxFrames, kind, payload, outcome.failure)) {
      if (kind != static_cast<uint8_t>(WorkerMessageKind::Log)) return true;
      log(payload);
    }
    return false;
  };
  if (!next(readyBy) || kind != static_cast<uint8_t>(WorkerMessageKind::Ready)) {
    // failure is still empty only when a message did arrive but was not Ready.
    if (outcome.failure.empty()) outcome.failure = "spoke before it was ready";
    outcome.failure += "; it " + end(true);
    return outcome;
  }
  // The answer time is counted from Ready, so a slow start does not shorten it; both sends and the
  // answer share this one deadline.
  const Clock::time_point deadline = Clock::now() + answerTime;
  const std::vector<uint8_t> header = encodeVideoRequestHeader({limits, movie.size()});
  bool answered = sendBytes(header.data(), header.size(), deadline, outcome.failure) &&
                  sendBytes(movie.data(), movie.size(), deadline, outcome.failure) && next(deadline);
  if (answered && kind == static_cast<uint8_t>(WorkerMessageKind::Video)) {
    outcome.video = decodeSessionVideo(payload.data(), payload.size(), limits.maxFrames);
  } else if (answered && kind == static_cast<uint8_t>(WorkerMessageKind::Refused) && payload.size() == 1 &&
             payload[0] < video_refusal::kAll.size()) {
    outcome.refusal = payload[0];
  }
  if (!outcome.video && !outcome.refusal) {
    if (outcome.failure.empty()) outcome.failure = "answered what is not a video";
    outcome.failure += "; it " + end(true);
  }
  // A worker that answered is killed at once rather than awaited; after a failure, end has already
  // run and returns straight away.
  end(false);
  return outcome;
}

std::string VideoWorkerProcess::end(bool letItEnd) {
  if (ended_) return "ended";
  int status = 0;
  pid_t reaped = 0;
  // A worker that closed its channel is usually ending already: give it a moment, so the log
  // can say how (a crash, its CPU time) rather than that it was killed.
  for (int wait = 0; letItEnd && wait < 20 && reaped == 0; ++wait) {
    reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Up to 20 polls 10 ms apart give the worker about 200 ms to end by itself. After that, or
  // straight away when letItEnd is false, it is killed and waited for, and waitpid is retried when
  // a signal interrupts it.
  if (reaped == 0) {
    kill(pid_, SIGKILL);
    while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  // Set even when reaping failed, so later calls, the destructor's included, do nothing.
  ended_ = true;
  return reaped == pid_ ? describeStatus(status) : "could not be reaped";
}
