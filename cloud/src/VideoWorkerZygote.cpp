/*
 * Starts the starter and obtains workers from it. start spawns the program with a control socket
 * as descriptor 0, a pruned environment, no other descriptors and default signals. startWorker
 * makes a socket pair per worker, passes one end to the starter and reads back the worker's
 * process id, wrapping the other end in a VideoWorkerProcess. Any failure there sets failed_,
 * after which startWorker always fails.
 */
#include "VideoWorkerZygote.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DeadlineSocket.h"

namespace {

// Only what a sanitized build needs to run: no key, token or password of the server's reaches
// a worker through its environment.
constexpr const char* kPassedEnvironment[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"};

// Only names that are set are copied; with just ASAN_OPTIONS set, the environment has one entry.
std::vector<std::string> starterEnvironment() {
  std::vector<std::string> environment;
  for (const char* name : kPassedEnvironment) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

// Pointers into the strings, ending with the null that exec expects; the strings must stay
// unchanged until the spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnSettings {
 public:
  explicit SpawnSettings(int control) {
    posix_spawn_file_actions_init(&files_);
    posix_spawnattr_init(&attributes_);
    // The dup2 clears close-on-exec on its copy, so the control socket, made with SOCK_CLOEXEC,
    // survives into the starter as descriptor 0.
    posix_spawn_file_actions_adddup2(&files_, control, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever the server holds open (clients' connections, the database) stays with it, even
    // a descriptor another thread opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&files_, STDERR_FILENO + 1);
    // An empty mask and every signal at its default, so the starter inherits no signal the server
    // blocks or ignores.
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

}  // namespace

std::unique_ptr<VideoWorkerZygote> VideoWorkerZygote::start(const std::string& program,
                                                            const std::vector<std::string>& arguments,
                                                            std::string& error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("cannot make the video workers' control socket: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = starterEnvironment();
  std::vector<char*> argvPointers = pointersTo(argv), environmentPointers = pointersTo(environment);
  pid_t pid = -1;
  int spawned = 0;
  {
    SpawnSettings settings(ends[1]);
    spawned = posix_spawn(&pid, program.c_str(), settings.files(), settings.attributes(), argvPointers.data(),
                          environmentPointers.data());
  }
  ::close(ends[1]);
  // The starter's end was closed just above either way, so the starter alone holds it and its exit
  // shows on ends[0] as a closed socket.
  if (spawned != 0) {
    ::close(ends[0]);
    error = "cannot start the video workers' starter (" + program + "): " + std::strerror(spawned);
    return nullptr;
  }
  // Non-blocking, so the deadline waits in passChannel and receiveBy bound each exchange.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<VideoWorkerZygote>(new VideoWorkerZygote(pid, ends[0]));
}

// Closing the control socket lets a live starter see the end and exit; the kill and wait then make
// sure it is gone and reaped.
VideoWorkerZygote::~VideoWorkerZygote() {
  ::close(control_);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool VideoWorkerZygote::passChannel(int channel, Clock::time_point deadline) {
  // The descriptor rides as ancillary data on one ordinary byte, which a stream socket needs to
  // carry it; the starter ignores the byte's value.
  uint8_t byte = 'W';
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &channel, sizeof channel);
  for (;;) {
    // MSG_NOSIGNAL makes a gone starter an EPIPE error, not a SIGPIPE to the server.
    const ssize_t sent = ::sendmsg(control_, &message, MSG_NOSIGNAL);
    if (sent == 1) return true;
    if (sent < 0 && errno == EINTR) continue;
    // A full socket is waited on until it is writable or the deadline passes, then tried again.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitSocket(control_, POLLOUT, deadline)) continue;
    return false;
  }
}

std::unique_ptr<VideoWorkerProcess> VideoWorkerZygote::startWorker(Clock::time_point deadline, std::string& error) {
  if (failed_) {
    error = "the video workers' starter has failed";
    return nullptr;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("cannot make a video worker's channel: ") + std::strerror(errno);
    return nullptr;
  }
  int32_t pid = -1;
  const bool passed = passChannel(ends[1], deadline);
  ::close(ends[1]);
  // The answer is the worker's id as four raw bytes; a failed pass is treated as a closed starter.
  const SocketResult answered =
      passed ? receiveBy(control_, reinterpret_cast<uint8_t*>(&pid), sizeof pid, deadline) : SocketResult::Closed;
  // A pid of -1 is the starter's report of a failed clone, shown as could not fork.
  if (answered != SocketResult::Done || pid <= 0) {
    ::close(ends[0]);
    failed_ = true;
    error = answered == SocketResult::TimedOut ? "the video workers' starter did not answer in time"
            : answered == SocketResult::Closed ? "the video workers' starter has gone"
                                               : "the video workers' starter could not fork";
    return nullptr;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return std::make_unique<VideoWorkerProcess>(pid, ends[0]);
}
