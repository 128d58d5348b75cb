// The trace library's counts of a traced run: one file a process of the
// run, named from a pattern whose %p the library fills with its pid.
#ifndef PRIME_COMPARE_TRACEFILE_H
#define PRIME_COMPARE_TRACEFILE_H

#include "model.h"

#include <optional>
#include <string>

namespace pc {

// PRIME_TRACE_OUT for the k-th traced run: files in folder, one a process.
std::string tracePattern(const std::string &folder, int k);

// A symbol as the program's source names the function: demangled, without
// parameters or anonymous namespace; other names as they are.
std::string functionName(const std::string &symbol);

// The counts of one trace file's text; none when it is not one.
std::optional<Trace> parseTrace(const std::string &text);

// The counts of the k-th traced run, summed over its processes; none when
// no process wrote any. The files are removed.
std::optional<Trace> readTraces(const std::string &folder, int k);

} // namespace pc

#endif
