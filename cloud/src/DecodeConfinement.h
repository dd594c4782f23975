// Confines the calling process before it reads a movie: resource limits, then a system-call
// filter. What it leaves a process: reading and writing the descriptors it already has (the
// channel to the server; standard output and error), memory that is never executable, futexes,
// clocks, and exiting. No file can be opened or written, no socket made, no process or thread
// started, no program run; any other system call kills the process. Irreversible.
//
// Limits: no core file, no file written a byte (RLIMIT_FSIZE 0), no new descriptor, CPU time
// up to `cpuSeconds` beyond what the process has used (SIGXCPU, then SIGKILL a second later),
// and an address space up to `memoryBytes` beyond what it maps now. The sanitized build
// (AddressSanitizer and UBSan) keeps its address space unlimited and may also make pipes and
// read and write any descriptor it has, as its runtime needs.
//
// Thread safety: call once, with no other thread running (the filter binds the calling thread
// and whatever it would start).
#pragma once

#include <cstdint>
#include <string>

struct DecodeConfinementLimits {
  int cpuSeconds = 30;
  int64_t memoryBytes = 1LL << 30;
  int channel = 0;  // the descriptor the process reads its work from and answers on
};

// True once every limit and the filter are in force; false, with the reason, when any part
// could not be applied (the process must then not go on to decode).
bool confineForDecoding(const DecodeConfinementLimits& limits, std::string& error);
