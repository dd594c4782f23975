#include "DecodeConfinement.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>

namespace {

// The sanitized build (AddressSanitizer with UBSan) needs more than a worker does: the address
// sanitizer reserves terabytes of shadow address space, and UBSan tells whether an object's
// type pointer is readable by writing it into a pipe. Only that build gets those.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr rlim_t kSanitizerDescriptors = 16;

struct FilterDeleter {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterDeleter>;

bool limit(int resource, rlim_t value, const char* name, std::string& error) {
  const rlimit both{value, value};
  if (setrlimit(resource, &both) == 0) return true;
  error = std::string("cannot limit ") + name + ": " + std::strerror(errno);
  return false;
}

double cpuSecondsUsed() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The address space mapped now, in bytes (0 when it cannot be read).
int64_t mappedBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// The address space first: it is measured from /proc, which the descriptor limit closes.
bool limitAddressSpace(int64_t memoryBytes, std::string& error) {
  if (kSanitized) return true;
  const int64_t mapped = mappedBytes();
  if (mapped <= 0) {
    error = "cannot read the process's address space size";
    return false;
  }
  return limit(RLIMIT_AS, static_cast<rlim_t>(mapped + memoryBytes), "the address space", error);
}

bool applyLimits(const DecodeConfinementLimits& limits, std::string& error) {
  if (!limitAddressSpace(limits.memoryBytes, error)) return false;
  const auto cpu = static_cast<rlim_t>(std::ceil(cpuSecondsUsed())) + static_cast<rlim_t>(limits.cpuSeconds);
  const rlimit cpuLimit{cpu, cpu + 1};  // SIGXCPU first; SIGKILL a second later if it is caught
  if (setrlimit(RLIMIT_CPU, &cpuLimit) != 0) {
    error = std::string("cannot limit CPU time: ") + std::strerror(errno);
    return false;
  }
  return limit(RLIMIT_CORE, 0, "core files", error) && limit(RLIMIT_FSIZE, 0, "file sizes", error) &&
         limit(RLIMIT_NOFILE, kSanitized ? kSanitizerDescriptors : 0, "descriptors", error) &&
         limit(RLIMIT_NPROC, 0, "processes", error);
}

bool allow(scmp_filter_ctx filter, int call) { return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; }

bool allowOnDescriptor(scmp_filter_ctx filter, int call, int descriptor) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                          SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(descriptor))) == 0;
}

// mmap and mprotect, for memory that is never executable: a decoder taken over cannot make code.
bool allowWithoutExecution(scmp_filter_ctx filter, int call) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
}

bool applyFilter(int channel, std::string& error) {
  FilterPtr filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!filter) {
    error = "cannot make the system-call filter";
    return false;
  }
  bool added = true;
  for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise), SCMP_SYS(futex),
                   SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
                   SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                   SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(sched_yield)}) {
    added = added && allow(filter.get(), call);
  }
  added = added && allowWithoutExecution(filter.get(), SCMP_SYS(mmap)) &&
          allowWithoutExecution(filter.get(), SCMP_SYS(mprotect));
  if (kSanitized) {
    for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(close),
                     SCMP_SYS(sigaltstack)}) {
      added = added && allow(filter.get(), call);
    }
  } else {
    added = added && allowOnDescriptor(filter.get(), SCMP_SYS(read), channel);
    for (int descriptor : {channel, STDOUT_FILENO, STDERR_FILENO}) {
      added = added && allowOnDescriptor(filter.get(), SCMP_SYS(write), descriptor);
    }
  }
  // abort() signals the process itself; no other process may be signalled.
  added = added && seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                    SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))) == 0;
  if (!added) {
    error = "cannot write the system-call filter";
    return false;
  }
  const int loaded = seccomp_load(filter.get());
  if (loaded != 0) {
    error = std::string("cannot load the system-call filter: ") + std::strerror(-loaded);
    return false;
  }
  return true;
}

}  // namespace

bool confineForDecoding(const DecodeConfinementLimits& limits, std::string& error) {
  return applyLimits(limits, error) && applyFilter(limits.channel, error);
}
