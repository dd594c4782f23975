/*
 * Builds the system instance of the kernel seam from POSIX and standard-library calls. Each
 * wrapper turns failure into what the table's contract promises: open and ioctl return -errno,
 * resolve and readFile return none, and listDirectory returns an empty list.
 */
#include "platform/camera/KyCameraKernel.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

int openNode(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Returns the negative errno rather than -1, so callers can tell permission errors apart.
  return fd >= 0 ? fd : -errno;
}

int ioctlRetrying(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ::ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  // Retries on EINTR, so a signal never shows up as a failed ioctl.
  return result < 0 ? -errno : 0;
}

std::optional<std::string> resolvePath(const std::string& path) {
  // realpath with a null buffer allocates the result, which must be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  // Reads at most 4096 bytes, so a longer file is cut off. A short read sets eof and fail but not
  // bad, so it still succeeds, and gcount trims the string to the bytes actually read.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::vector<std::string> entryNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload makes a directory that cannot be opened yield an empty list instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace

const KyCameraKernel& KyCameraKernel::system() {
  // A function-local static, built once on first use.
  static const KyCameraKernel kernel{openNode, ioctlRetrying, [](int fd) { ::close(fd); }, resolvePath, readSmallFile,
                                     entryNames};
  return kernel;
}
