/*
 * Finds resource files by name in an ordered list of directories. The main bundle's list is built
 * once, from the running executable's folder, the folder of the shared object holding this code,
 * and directories fixed at build time. pathForResource returns the first candidate that exists.
 */
#include "platform/ui/KyBundle.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string executableDirectory() {
  std::error_code error;
  // /proc/self/exe is the Linux link to the running program; any error leaves this directory out.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

std::string libraryDirectory() {
  Dl_info info{};
  // dladdr on a function of this file names the shared object it was loaded from, which can differ
  // from the executable.
  if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) == 0 || !info.dli_fname) return {};
  std::error_code error;
  fs::path lib = fs::canonical(info.dli_fname, error);
  return error ? std::string() : lib.parent_path().string();
}

}  // namespace

KyBundle& KyBundle::mainBundle() {
  // As a function-local static, the directory list is computed only on the first call, with
  // thread-safe initialisation.
  static KyBundle bundle([] {
    std::vector<std::string> dirs;
    const std::string library = libraryDirectory();
    for (std::string dir : {executableDirectory(), library}) {
      if (!dir.empty()) dirs.push_back(dir);
    }
#ifdef KYLD_DATA_FROM_LIBDIR
    // An installed library keeps its resources in the data folder of its own prefix.
    if (!library.empty()) dirs.push_back(library + "/" + KYLD_DATA_FROM_LIBDIR);
#endif
#ifdef KYLD_BUILD_RESOURCE_DIR
    dirs.push_back(KYLD_BUILD_RESOURCE_DIR);
#endif
    return dirs;
  }());
  return bundle;
}

KyBundle::KyBundle(std::vector<std::string> directories) : directories_(std::move(directories)) {}

std::optional<std::string> KyBundle::pathForResource(const std::string& name, const std::string& type) const {
  // Names holding a slash or ".." are refused so that a lookup stays inside the listed
  // directories; an empty name finds nothing.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
  const std::string file = type.empty() ? name : name + "." + type;
  for (const std::string& dir : directories_) {
    std::error_code error;
    fs::path candidate = fs::path(dir) / file;
    // An error from exists counts as absence, and the search goes on to the next directory.
    if (fs::exists(candidate, error)) return candidate.string();
  }
  return std::nullopt;
}

std::optional<KyBundle> KyBundle::bundleWithPath(const std::string& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return std::nullopt;
  return KyBundle({path});
}
