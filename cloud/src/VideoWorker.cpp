#include "VideoWorker.h"

#include <kylivingdetection/KyLandmarkEngine.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "SessionVideoReader.h"
#include "SessionVideoWire.h"
#include "VideoRefusals.h"

namespace {

// The starter's control socket and, in a worker, its channel to the server: descriptor 0 both.
constexpr int kControl = STDIN_FILENO;
constexpr int kChannel = STDIN_FILENO;
constexpr int kLogLinesPerVideo = 20;

bool writeAll(int descriptor, const uint8_t* bytes, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(descriptor, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

bool readAll(uint8_t* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(kChannel, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool send(WorkerMessageKind kind, const std::vector<uint8_t>& payload = {}) {
  const std::vector<uint8_t> message = encodeWorkerMessage(kind, payload);
  return writeAll(kChannel, message.data(), message.size());
}

// FFmpeg's log callback is process-wide and takes no context of ours. A worker judges one movie
// and is forked from a starter that never decodes, so the count starts at zero in each worker.
void sendLibavLine(void* context, int level, const char* format, va_list arguments) {
  static int linesSent = 0;
  static int printPrefix = 1;
  if (level > av_log_get_level() || linesSent >= kLogLinesPerVideo) return;
  char line[kMaxWorkerLogBytes];
  va_list copy;
  va_copy(copy, arguments);
  const int length = av_log_format_line2(context, level, format, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  if (length <= 0) return;
  const size_t size = std::min(static_cast<size_t>(length), sizeof line - 1);
  ++linesSent;
  send(WorkerMessageKind::Log, std::vector<uint8_t>(line, line + size));
}

// FFmpeg's scaler writes machine code at run time for its fast bilinear scaling on processors
// with MMXEXT, and makes it executable; a confined worker's memory never is, so that path is
// turned off and the scaler's compiled code computes the pixels instead.
void avoidGeneratedCode() { av_force_cpu_flags(av_get_cpu_flags() & ~AV_CPU_FLAG_MMXEXT); }

// Loads the model and runs the face search and fitting once on a blank frame, so nothing of
// theirs is first set up once the process may no longer open or map what it needs.
bool prepareLandmarks() {
  if (!KyLandmarkEngine::preload()) return false;
  std::vector<uint8_t> grey(480 * 480 * 4, 128);
  const KySampleBuffer frame = KySampleBuffer::copyOf(grey.data(), 480, 480, 0, 0);
  KyLandmarkEngine::findFaces(frame, 2);
  KyLandmarkEngine::landmarks(frame, KyFaceRect{160, 160, 160, 160});
  return true;
}

std::optional<std::vector<uint8_t>> readMovie(SessionVideoLimits& limits) {
  uint8_t header[kVideoRequestHeaderBytes];
  if (!readAll(header, sizeof header)) return std::nullopt;
  std::optional<VideoRequestHeader> request = decodeVideoRequestHeader(header, sizeof header);
  if (!request) return std::nullopt;
  limits = request->limits;
  std::vector<uint8_t> movie(request->movieBytes);
  if (!readAll(movie.data(), movie.size())) return std::nullopt;
  return movie;
}

void answer(const std::optional<SessionVideo>& video, const std::string& error) {
  if (video) {
    send(WorkerMessageKind::Video, encodeSessionVideo(*video));
    return;
  }
  const size_t reason = video_refusal::indexOf(error).value_or(0);  // 0: not a movie that can be read
  send(WorkerMessageKind::Refused, {static_cast<uint8_t>(reason)});
}

// The next worker's channel, a socket the server passes with one byte; -1 once the server has
// closed the control socket.
int receiveWorkerChannel() {
  for (;;) {
    uint8_t byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(kControl, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
      int channel = -1;
      std::memcpy(&channel, CMSG_DATA(header), sizeof channel);
      return channel;
    }
  }
}

// In the new worker process: the channel becomes descriptor 0 (the control socket's copy goes),
// the process confines itself, and judges the one movie the server sends. Never returns.
[[noreturn]] void judgeOneMovie(int channel, const VideoWorkerOptions& options) {
  if (::dup2(channel, kChannel) < 0) _exit(5);
  ::close(channel);
  std::string error;
  if (!confineForDecoding(options.confinement, error)) _exit(4);
  if (!send(WorkerMessageKind::Ready)) _exit(0);
  SessionVideoLimits limits;
  std::optional<std::vector<uint8_t>> movie = readMovie(limits);
  if (!movie) _exit(0);  // the server went away or spoke nonsense: nothing to answer
  if (options.abortAfterReading) std::abort();
  const std::optional<SessionVideo> video = readSessionVideo(*movie, limits, error);
  answer(video, error);
  _exit(0);  // no destructors or exit handlers: nothing of the process is needed any more
}

std::optional<int> wholeNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value <= 0 || value > 1 << 20) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::vector<std::string> videoWorkerArguments(const VideoWorkerOptions& options) {
  std::vector<std::string> arguments = {kVideoWorkerArgument,
                                        "--cpu-seconds",
                                        std::to_string(options.confinement.cpuSeconds),
                                        "--memory-mib",
                                        std::to_string(options.confinement.memoryBytes >> 20)};
  if (options.abortAfterReading) arguments.emplace_back("--abort-after-reading");
  return arguments;
}

std::optional<VideoWorkerOptions> parseVideoWorkerArguments(const std::vector<std::string>& arguments) {
  VideoWorkerOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--abort-after-reading") {
      options.abortAfterReading = true;
      continue;
    }
    std::optional<int> value = i + 1 < arguments.size() ? wholeNumber(arguments[i + 1]) : std::nullopt;
    if (!value || (name != "--cpu-seconds" && name != "--memory-mib")) return std::nullopt;
    if (name == "--cpu-seconds") options.confinement.cpuSeconds = *value;
    if (name == "--memory-mib") options.confinement.memoryBytes = static_cast<int64_t>(*value) << 20;
    ++i;
  }
  options.confinement.channel = kChannel;
  return options;
}

bool isVideoWorkerCall(int argc, char** argv) { return argc >= 2 && std::string(argv[1]) == kVideoWorkerArgument; }

int runVideoWorker(int argc, char** argv) {
  std::optional<VideoWorkerOptions> options = parseVideoWorkerArguments({argv + 2, argv + argc});
  if (!options) return 2;
  if (!prepareLandmarks()) return 3;
  avoidGeneratedCode();
  av_log_set_level(AV_LOG_ERROR);  // FFmpeg's errors only, as the decoder sets it in any process
  av_log_set_callback(&sendLibavLine);
  for (;;) {
    const int channel = receiveWorkerChannel();
    if (channel < 0) _exit(0);  // the server has gone
    // The worker becomes the server's own child, so the server can wait for it and kill it.
    const long worker = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (worker == 0) judgeOneMovie(channel, *options);
    ::close(channel);
    const auto pid = static_cast<int32_t>(worker);
    if (!writeAll(kControl, reinterpret_cast<const uint8_t*>(&pid), sizeof pid)) _exit(0);
  }
}
