#include "platform/memory/KyResidentPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace KyResidentPages {

void release(std::span<const uint8_t> bytes) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0 || bytes.empty()) return;
  const auto page = static_cast<uintptr_t>(pageSize);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  // Advice only: on failure the pages simply stay resident.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// The peak of this program's memory map (VmHWM), which starts afresh when a program is
// executed; getrusage's maximum would carry over the peak of a process that spawned this one.
size_t peakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return static_cast<size_t>(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
  }
  return 0;
}

}  // namespace KyResidentPages
