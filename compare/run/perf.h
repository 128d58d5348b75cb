// The kernel's counters of a child (perf events): CPU migrations and
// hardware events, where the kernel allows them.
#ifndef PRIME_COMPARE_PERF_H
#define PRIME_COMPARE_PERF_H

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace pc {

// One counter of the process pid, opened before its exec: counting starts
// at the exec and takes in the threads it starts. -1 where the kernel
// refuses it.
int openCounter(pid_t pid, uint32_t type, uint64_t config);

// Its count; none from a counter that did not open or cannot be read.
std::optional<uint64_t> readCounter(int fd);

} // namespace pc

#endif
