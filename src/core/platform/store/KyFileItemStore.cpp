/*
 * Keeps each item as one file in a directory of mode 0700, named by escaping its identifier. A
 * save writes a fresh temporary file, syncs it, renames it over the item and then syncs the
 * directory, so a reader sees either the old complete content or the new. update saves only over
 * an item that already exists. read refuses anything that is not a regular file of at most
 * kMaxItemBytes. The default directory is under XDG_DATA_HOME, or else ~/.local/share.
 */
#include "platform/store/KyFileItemStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "utils/LDTLog.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kItemSuffix = ".item";
constexpr const char* kTemporaryMarker = ".tmp.";

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  // A negative descriptor means nothing is owned and nothing is closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting whether the close succeeded.
  bool close() {
    // fd_ is cleared before closing, so the destructor never closes the same descriptor a second
    // time, even when this close fails.
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Identifiers become file names: letters, digits, "_" and "-" stay, every other byte is %XX.
std::string fileNameFor(const std::string& identifier) {
  // For example, "user/1" becomes "user%2F1.item". Since "/" and "." are always escaped, a name
  // can neither leave the directory nor contain the temporary marker before its suffix.
  std::string name;
  for (unsigned char c : identifier) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      name += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    }
  }
  return name + kItemSuffix;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t written = 0;
  // Partial writes continue from where they stopped. EINTR retries, and a zero-byte write counts
  // as failure so that the loop cannot spin.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

bool syncDirectory(const fs::path& directory) {
  // The sync makes a rename or unlink in the directory durable.
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Signal 0 only probes for the process. EPERM means it exists under another user. A pid that
// failed to parse (0) counts as not running.
bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

fs::path homeDirectory() {
  // HOME is used only when it is an absolute path; otherwise the password entry is tried, and the
  // temporary directory is the last resort.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
  return fs::temp_directory_path();
}

}  // namespace

KyFileItemStore::KyFileItemStore(fs::path directory) : directory_(std::move(directory)) {}

fs::path KyFileItemStore::defaultDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base = dataHome != nullptr && dataHome[0] == '/' ? fs::path(dataHome) : homeDirectory() / ".local/share";
  return base / "KyLivingDetection" / "items";
}

fs::path KyFileItemStore::itemPath(const std::string& identifier) const {
  return directory_ / fileNameFor(identifier);
}

bool KyFileItemStore::ensureDirectory() const {
  std::error_code error;
  // Parent directories get default permissions and their errors are ignored; the stat below
  // decides.
  fs::create_directories(directory_.parent_path(), error);
  // An existing entry is accepted here but must still turn out to be a directory; its mode is then
  // tightened to 0700 if it differs.
  if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::stat(directory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return (info.st_mode & 0777) == 0700 || ::chmod(directory_.c_str(), 0700) == 0;
}

// Temporaries are named <item>.tmp.<pid>.<n>; those of processes that no longer run were
// left by a crash in the middle of a save and are never completed.
void KyFileItemStore::removeAbandonedTemporaries(const std::string& itemFileName) const {
  // Only this item's temporaries are considered. Those of a running process, this one included,
  // are left alone.
  std::string prefix = itemFileName + kTemporaryMarker;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (!processAlive(pid)) fs::remove(entry.path(), error);
  }
}

bool KyFileItemStore::save(const std::string& identifier, const std::vector<uint8_t>& value) {
  if (value.size() > kMaxItemBytes) {
    // It could never be read back.
    LDT_LOGE("item %s of %zu bytes is larger than %zu bytes; not stored", identifier.c_str(), value.size(),
             kMaxItemBytes);
    return false;
  }
  if (!ensureDirectory()) {
    LDT_LOGE("cannot use the item directory %s", directory_.c_str());
    return false;
  }
  std::string itemFileName = fileNameFor(identifier);
  removeAbandonedTemporaries(itemFileName);
  // The sequence separates concurrent saves within one process; together with the pid it gives a
  // unique name, and O_EXCL refuses any existing file.
  static std::atomic<unsigned> sequence{0};
  fs::path temporary = directory_ / (itemFileName + kTemporaryMarker + std::to_string(::getpid()) + "." +
                                     std::to_string(sequence.fetch_add(1)));
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    LDT_LOGE("cannot create %s", temporary.c_str());
    return false;
  }
  // Short-circuits in order: write, sync the data, close (where a write error can still surface),
  // then rename over the item.
  bool stored = writeAll(fd.get(), value) && ::fsync(fd.get()) == 0 && fd.close() &&
                ::rename(temporary.c_str(), (directory_ / itemFileName).c_str()) == 0;
  if (!stored) {
    ::unlink(temporary.c_str());
    LDT_LOGE("cannot store item %s", identifier.c_str());
    return false;
  }
  // The rename has already succeeded, so save reports success whatever the directory sync returns.
  syncDirectory(directory_);
  return true;
}

bool KyFileItemStore::update(const std::string& identifier, const std::vector<uint8_t>& value) {
  std::error_code error;
  // Answers false without saving when the item is absent or is not a regular file.
  if (!fs::is_regular_file(itemPath(identifier), error)) return false;
  return save(identifier, value);
}

// An item that is not a small regular file (grown beyond any identifier, or replaced by a FIFO or
// a device) is treated as absent: its size is checked before anything is read, and the read
// itself stops past the bound in case the file grows meanwhile.
std::optional<std::vector<uint8_t>> KyFileItemStore::read(const std::string& identifier) {
  const fs::path path = itemPath(identifier);
  // Non-blocking, so that a FIFO in the item's place cannot hold the open up.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uintmax_t>(info.st_size) > kMaxItemBytes) {
    LDT_LOGE("item file %s is not a regular file of at most %zu bytes; treated as absent", path.c_str(),
             kMaxItemBytes);
    return std::nullopt;
  }
  // One byte more than the limit, so a file that grew after the fstat is detected instead of being
  // cut short.
  std::vector<uint8_t> bytes(kMaxItemBytes + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    // A read error makes the item count as absent.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled > kMaxItemBytes) {
    LDT_LOGE("item file %s grew beyond %zu bytes; treated as absent", path.c_str(), kMaxItemBytes);
    return std::nullopt;
  }
  bytes.resize(filled);
  return bytes;
}

bool KyFileItemStore::remove(const std::string& identifier) {
  // Answers false when the unlink fails, an absent item included.
  if (::unlink(itemPath(identifier).c_str()) != 0) return false;
  syncDirectory(directory_);
  return true;
}

std::shared_ptr<KyItemStore> KyDefaultItemStore() {
  // Built on the first call; every caller then shares this one store.
  static const std::shared_ptr<KyItemStore> store = std::make_shared<KyFileItemStore>(
      KyFileItemStore::defaultDirectory());
  return store;
}
