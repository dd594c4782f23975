/*
 * Places session videos in a documents directory: a host-set directory, kept in a mutex-guarded
 * static, overrides a per-user XDG data location. videoFileName turns a token into a "KyVideo"
 * name, escaping bytes outside a Base64 alphabet, and removeEarlierVideos deletes whatever at the
 * top of a directory begins with that prefix. Filesystem calls take an error_code, so failures end
 * a walk or are ignored instead of throwing.
 */
#include "platform/movie/KyMovieFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct DocumentsState {
  std::mutex mutex;
  std::string hostDirectory;
};

DocumentsState& documentsState() {
  static DocumentsState state;
  return state;
}

std::string perUserDataDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return dataHome;  // relative values are ignored, as XDG asks
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the result is "/tmp/.local/share".
  return std::string(home && home[0] ? home : "/tmp") + "/.local/share";
}

// The Base64 alphabet, both its standard and its URL-safe form. None of them is ".", so a name
// made of them has no "." or ".." component, and it begins with "KyVideo", so never with "/".
bool keptInVideoName(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=' || c == '-' || c == '_';
}

}  // namespace

std::string KyMovieFiles::documentsDirectory() {
  std::string directory;
  {
    DocumentsState& state = documentsState();
    std::lock_guard lock(state.mutex);
    directory = state.hostDirectory;
  }
  // An empty host directory, including one never set, selects the per-user default.
  if (directory.empty()) directory = perUserDataDirectory() + "/KyLivingDetection/Documents";
  std::error_code ignored;
  // Created on every call; a failure is ignored and the path is still returned.
  fs::create_directories(directory, ignored);
  return directory;
}

void KyMovieFiles::setDocumentsDirectory(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  DocumentsState& state = documentsState();
  std::lock_guard lock(state.mutex);
  state.hostDirectory = std::move(directory);
}

std::string KyMovieFiles::videoFileName(const std::string& token) {
  std::string name = "KyVideo";
  // Only the first 10 bytes of the token are used; e.g. "ab c" gives "KyVideoab%20c.mov".
  for (unsigned char c : std::string_view(token).substr(0, 10)) {
    if (keptInVideoName(c)) {
      name += static_cast<char>(c);
    } else {
      char escaped[4];
      // Four bytes fit "%", two hex digits and the terminator.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    }
  }
  return name + ".mov";
}

std::string KyMovieFiles::videoFilePath(const std::string& token) {
  return documentsDirectory() + "/" + videoFileName(token);
}

int KyMovieFiles::removeEarlierVideos(const std::string& directory) {
  std::vector<fs::path> doomed;
  std::error_code error;
  const fs::path root(directory);
  // The walk stops at the first error; what was gathered until then is still removed.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // Paths are tested relative to the root, so only top-level entries match; "sub/KyVideo1.mov"
    // does not.
    if (it->path().lexically_relative(root).string().starts_with("KyVideo")) {
      doomed.push_back(it->path());
      if (it->is_directory(error)) it.disable_recursion_pending();  // removed whole below
    }
  }
  int removed = 0;
  for (const fs::path& path : doomed) {
    std::error_code ignored;
    // A directory counts once, however much it held.
    if (fs::remove_all(path, ignored) > 0) ++removed;
  }
  return removed;
}

void KyMovieFiles::removeFileIfPresent(const std::string& path) {
  std::error_code ignored;
  // A missing file or a failure is ignored.
  fs::remove(path, ignored);
}
