/*
 * Drives one worker from Ready to its answer over its socket and then reaps it. judge reads
 * messages through receive, header first and then payload, each under a deadline, and passes Log
 * messages to the sink as they come. end kills and reaps the child and sets ended_, so later
 * calls, the destructor's among them, return at once.
 */
#include "VideoWorkerProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "DeadlineSocket.h"
#include "SessionVideoWire.h"
#include "VideoRefusals.h"

namespace {

// A segmentation fault reads as crashed (SEGV); SIGKILL may be the CPU hard limit or end's own
// kill.
std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return "ended";
  switch (WTERMSIG(status)) {
    case SIGXCPU: return "used up its CPU time";
    case SIGSYS: return "made a system call its confinement forbids";
    case SIGKILL: return "was killed (its CPU time's hard limit, or the server at its deadline)";
    default: return std::string("crashed (") + sigabbrev_np(WTERMSIG(status)) + ")";
  }
}

}  // namespace

VideoWorkerProcess::~VideoWorkerProcess() {
  end(false);
  ::close(channel_);
}

bool VideoWorkerProcess::sendBytes(const uint8_t* bytes, size_t size, Clock::time_point deadline, std::string& failure) {
  const SocketResult sent = sendBy(channel_, bytes, size, deadline);
  if (sent == SocketResult::TimedOut) failure = "took no movie before its deadline";
  if (sent == SocketResult::Closed) failure = "closed its channel before taking the movie";
  return sent == SocketResult::Done;
}

bool VideoWorkerProcess::receiveBytes(uint8_t* into, size_t size, Clock::time_point deadline, std::string& failure) {
  const SocketResult received = receiveBy(channel_, into, size, deadline);
  if (received == SocketResult::TimedOut) failure = "gave no answer before its deadline";
  if (received == SocketResult::Closed) failure = "closed its channel without an answer";
  return received == SocketResult::Done;
}

bool VideoWorkerProcess::receive(Clock::time_point deadline, int64_t maxFrames, uint8_t& kind,
                                 std::vector<uint8_t>& payload, std::string& failure) {
  uint8_t header[kWorkerMessageHeaderBytes];
  if (!receiveBytes(header, sizeof header, deadline, failure)) return false;
  // A header the decoder rejects, given maxFrames, ends the exchange before the payload buffer is
  // sized from it.
  std::optional<WorkerMessageHeader> message = decodeWorkerMessageHeader(header, maxFrames);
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
  // True on the first message that is not a Log, leaving its kind and payload for the caller.
  auto next = [&](Clock::time_point deadline) {
    while (receive(deadline, limits.maxFrames, kind, payload, outcome.failure)) {
      if (kind != static_cast<uint8_t>(WorkerMessageKind::Log)) return true;
      log(payload);
    }
    return false;
  };
  if (!next(readyBy) || kind != static_cast<uint8_t>(WorkerMessageKind::Ready)) {
    // Failure is empty only when a message other than Ready came first; a full text reads, say,
    // gave no answer before its deadline; it used up its CPU time.
    if (outcome.failure.empty()) outcome.failure = "spoke before it was ready";
    outcome.failure += "; it " + end(true);
    return outcome;
  }
  // One deadline, counted from readiness, covers both sends and the answer.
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
  // After a failure end has already run and this returns at once; after an answer, a worker still
  // running is killed without waiting.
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
  if (reaped == 0) {
    kill(pid_, SIGKILL);
    while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  ended_ = true;
  // waitpid works only because the worker is this process's child; an error other than EINTR
  // leaves reaped negative and gives the second text.
  return reaped == pid_ ? describeStatus(status) : "could not be reaped";
}
