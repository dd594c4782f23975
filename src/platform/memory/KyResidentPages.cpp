/*
 * Gives the kernel back the whole memory pages that lie inside a byte span, and reports the
 * process's peak resident size. Both read their figures from the operating system: the page size
 * comes from sysconf, and the peak comes from getrusage.
 */
#include "platform/memory/KyResidentPages.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace KyResidentPages {

void release(std::span<const uint8_t> bytes) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0 || bytes.empty()) return;
  const auto page = static_cast<uintptr_t>(pageSize);
  // Only the pages that lie wholly inside the span are advised. begin rounds up and end rounds
  // down, so with 4096-byte pages, data at 5000 and a size of 10000, begin is 8192 and end is
  // 12288: one page is released.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  // Advice only: on failure the pages simply stay resident.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

size_t peakBytes() {
  rusage usage{};
  // A failed query reports 0, not an error.
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<size_t>(usage.ru_maxrss) * 1024;  // Linux counts kilobytes
}

}  // namespace KyResidentPages
