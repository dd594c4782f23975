// A block of bytes read at random places many times over (a model's leaf values), placed where
// the kernel may back it with huge pages: 2 MiB aligned, rounded up to whole 2 MiB pages, and
// marked for transparent huge pages. Walking 16 MB of 4 KiB pages at random misses the TLB on
// almost every read, which costs more than the read itself between two camera frames.
// Uninitialised on creation; on kernels or builds without transparent huge pages it is an
// ordinary aligned block.
//
// Threads: no internal state beyond the block; reads from any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kyvorinfo::morlin {

class HugePageBytes {
 public:
  HugePageBytes() = default;
  // `size` bytes, or an empty block when `size` is 0. Throws std::bad_alloc when memory is short.
  explicit HugePageBytes(size_t size);

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const;
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
  size_t size_ = 0;
};

}  // namespace kyvorinfo::morlin
