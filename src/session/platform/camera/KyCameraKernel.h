// The system calls through which the library learns what a camera is: the one seam between the
// camera's description and the kernel, so that what real drivers answer can be replayed in tests.
//
// Threads. The system's calls may be made from any thread; a replacement says its own rules.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct KyCameraKernel {
  // A file descriptor, or -errno.
  std::function<int(const std::string& path)> open;
  // 0, or -errno (EINTR retried by the caller's kernel, never seen here).
  std::function<int(int fd, unsigned long request, void* argument)> ioctl;
  std::function<void(int fd)> close;
  // The path with every symbolic link resolved (realpath); none when it does not exist.
  std::function<std::optional<std::string>(const std::string& path)> resolve;
  // A small text file's contents (sysfs attributes); none when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> readFile;
  // The names of a directory's entries, in no particular order; empty when it cannot be read.
  std::function<std::vector<std::string>(const std::string& directory)> listDirectory;

  // This machine's kernel.
  static const KyCameraKernel& system();
};
