/*
 * Moves whole buffers over a non-blocking socket by a steady-clock deadline. sendBy and receiveBy
 * each hand transferBy a send or recv call, which it repeats over partial transfers; when the
 * socket would block, awaitSocket polls for readiness until the deadline.
 */
#include "DeadlineSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped to 0-60000 ms: a passed deadline makes poll return at once, and a far one is waited
  // out in slices of at most a minute.
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

// Moves the bytes with `transfer` (send or recv), waiting for `events` between the pieces.
template <typename Transfer>
SocketResult transferBy(int socket, size_t size, short events, Clock::time_point deadline, Transfer transfer) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!awaitSocket(socket, events, deadline)) return SocketResult::TimedOut;
    } else {
      // Zero bytes (recv's end of stream) or any other error counts as the peer gone.
      return SocketResult::Closed;
    }
  }
  return SocketResult::Done;
}

}  // namespace

bool awaitSocket(int socket, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd watched{socket, events, 0};
    const int ready = poll(&watched, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    // A timeout before the deadline only ends a one-minute slice, so poll again.
    if (ready < 0 || Clock::now() >= deadline) return false;
  }
}

SocketResult sendBy(int socket, const uint8_t* bytes, size_t size, Clock::time_point deadline) {
  return transferBy(socket, size, POLLOUT, deadline,
                    [&](size_t done) { return ::send(socket, bytes + done, size - done, MSG_NOSIGNAL); });
}

SocketResult receiveBy(int socket, uint8_t* into, size_t size, Clock::time_point deadline) {
  return transferBy(socket, size, POLLIN, deadline,
                    [&](size_t done) { return ::recv(socket, into + done, size - done, 0); });
}
