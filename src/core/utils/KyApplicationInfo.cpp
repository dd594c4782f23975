/*
 * Supplies the application description. It is the value the host gave through
 * KyLivingSetApplicationInfo, copied under a mutex and replaceable at any time. Otherwise it is a
 * set of defaults read from the running Linux system, computed once on the first call that finds
 * no host value and reused afterwards.
 */
#include <kylivingdetection/KyApplicationInfo.h>

#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

std::mutex infoMutex;
std::optional<KyApplicationInfo> hostInfo;

// VERSION_ID of /etc/os-release without its quotes; empty when absent.
std::string osReleaseVersion() {
  std::ifstream file("/etc/os-release");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    // 11 is the length of "VERSION_ID="; VERSION_ID="x" becomes x once the matching quotes are
    // stripped.
    std::string value = line.substr(11);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return "";
}

KyApplicationInfo linuxDefaults() {
  KyApplicationInfo info;
  // The GNU C library's name of the running program, without its directory.
  info.appName = program_invocation_short_name;
  utsname names{};
  bool haveNames = ::uname(&names) == 0;
  info.osVersion = osReleaseVersion();
  // With no VERSION_ID, the kernel release stands in; if uname fails, osVersion and model stay
  // empty.
  if (info.osVersion.empty() && haveNames) info.osVersion = names.release;
  if (haveNames) info.model = names.sysname;
  return info;
}

}  // namespace

void KyLivingSetApplicationInfo(const KyApplicationInfo& info) {
  std::lock_guard<std::mutex> lock(infoMutex);
  hostInfo = info;
}

KyApplicationInfo KyLivingGetApplicationInfo() {
  {
    std::lock_guard<std::mutex> lock(infoMutex);
    if (hostInfo) return *hostInfo;
  }
  static const KyApplicationInfo defaults = linuxDefaults();  // facts that do not change while running
  return defaults;
}
