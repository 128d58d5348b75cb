// Running one program: its input written, its output handed to a reader as
// it arrives, a time-out kept, and what the kernel counts of it (wall, CPU
// and switches from wait4; migrations and hardware events from perf) taken.
// Its process group dies with the run, and with the runner.
#ifndef PRIME_COMPARE_CHILD_H
#define PRIME_COMPARE_CHILD_H

#include "run/own_process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

// Takes a program's standard output as it streams in.
class OutputReader {
public:
    virtual ~OutputReader() = default;
    // False when the output is already known to be wrong: the run is
    // stopped, there is nothing more to read.
    virtual bool take(const char *data, std::size_t size) = 0;
};

struct Launch {
    std::vector<std::string> argv;
    std::string input;
    double timeoutSeconds = 120;
    int cpus = 0;                      // pinned to the first k allowed CPUs; 0: not pinned
    std::vector<std::string> env;      // "NAME=value" set, "NAME" unset
    bool counters = true;              // open perf counters where the kernel allows
    bool stoppable = true;             // a stop signal ends it (not so for the report's helpers)
};

// What the kernel counts of one run.
struct Figures {
    double wallMs = 0;
    double userMs = 0, sysMs = 0;
    long peakKiB = 0;                  // ru_maxrss
    long voluntarySwitches = 0, involuntarySwitches = 0;
    std::optional<uint64_t> migrations, cycles, instructions, cacheMisses;
};

struct ChildResult : Figures {
    bool started = false;
    std::string startError;            // why it could not be started
    std::string err;                   // standard error, its first 64 KiB
    int exitStatus = -1;               // 0..255 when it exited
    int signal = 0;                    // the signal that ended it
    bool timedOut = false;
    bool interrupted = false;          // stopped because the runner was
    bool stoppedByReader = false;      // the reader saw a wrong result
    bool leftProcesses = false;        // something of its group outlived it
    bool outputHeldOpen = false;       // its output was still open 1 s after it ended
    bool suspended = false;            // the runner was stopped (Ctrl-Z) while it ran
    std::vector<std::string> escaped;  // processes it left outside its group, ended
};

ChildResult runChild(const Launch &launch, OutputReader &out);

} // namespace pc

#endif
