// Sending and receiving whole buffers on a non-blocking stream socket, each by a deadline.
// Sending never raises SIGPIPE. Thread safety: pure functions of their arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

enum class SocketResult { Done, Closed, TimedOut };

// Waits until the socket is ready for `events` (POLLIN, POLLOUT); false at the deadline.
bool awaitSocket(int socket, short events, std::chrono::steady_clock::time_point deadline);
// All `size` bytes, or Closed (the peer has gone) or TimedOut.
SocketResult sendBy(int socket, const uint8_t* bytes, size_t size, std::chrono::steady_clock::time_point deadline);
SocketResult receiveBy(int socket, uint8_t* into, size_t size, std::chrono::steady_clock::time_point deadline);
