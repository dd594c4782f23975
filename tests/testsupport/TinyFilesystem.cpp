/*
 * Mounts a size-limited tmpfs on a fresh temporary folder and can fill it down to a chosen free
 * space, so tests can run out of disk. The mount and folder live as long as the returned object.
 */
#include "testsupport/TinyFilesystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

std::unique_ptr<TinyFilesystem> TinyFilesystem::mount(size_t bytes, std::string& whyNot) {
  std::string folder = (fs::temp_directory_path() / "kyld-tinyfs-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX inside the string's own buffer, so folder holds the real name
  // afterwards.
  if (::mkdtemp(folder.data()) == nullptr) {
    whyNot = std::string("cannot make a mount point: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
    whyNot = std::string("cannot mount a small tmpfs (needs root): ") + std::strerror(errno);
    ::rmdir(folder.c_str());
    return nullptr;
  }
  return std::unique_ptr<TinyFilesystem>(new TinyFilesystem(folder));
}

// MNT_DETACH lets the unmount go through even while files inside are still open.
TinyFilesystem::~TinyFilesystem() {
  ::umount2(path_.c_str(), MNT_DETACH);
  ::rmdir(path_.c_str());
}

void TinyFilesystem::fillLeaving(size_t bytes) const {
  struct statvfs info {};
  if (::statvfs(path_.c_str(), &info) != 0) return;
  const size_t available = static_cast<size_t>(info.f_bavail) * info.f_frsize;
  // Nothing is written when no more than bytes are free. For example, with 65536 free and bytes
  // 4096, it writes 61440 zeros.
  if (available <= bytes) return;
  const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Written, not made sparse: tmpfs counts only pages that hold data.
  std::vector<char> zeros(available - bytes, 0);
  size_t written = 0;
  // The loop continues after short writes and stops at the first failure, such as a full disk.
  while (written < zeros.size()) {
    const ssize_t n = ::write(fd, zeros.data() + written, zeros.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
}
