#include "dlibwrapper/HugePageBytes.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace kyvorinfo::morlin {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

HugePageBytes::HugePageBytes(size_t size) : size_(size) {
  if (size == 0) return;
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Advice only: without transparent huge pages the block stays in ordinary pages.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  bytes_.reset(static_cast<uint8_t*>(block));
}

void HugePageBytes::Free::operator()(uint8_t* bytes) const { std::free(bytes); }

}  // namespace kyvorinfo::morlin
