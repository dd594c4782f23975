// Resident memory of the process: giving back the pages of read-only data that will not be
// read again, and the peak resident size.
//
// Threads: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace KyResidentPages {

// Drops the whole pages inside `bytes`, which must be read-only data mapped from the
// program's files (such as an embedded array), from the resident set. Reading them again
// stays valid: the system reads them back from the file.
void release(std::span<const uint8_t> bytes);

// The largest resident size this program has had since it started, in bytes; 0 where unknown.
size_t peakBytes();

}  // namespace KyResidentPages
