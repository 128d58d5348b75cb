// Running one row once: the schedule asks a Launcher, which the runner
// serves with real processes (ChildLauncher) and the tests with canned
// results.
#ifndef PRIME_COMPARE_LAUNCHER_H
#define PRIME_COMPARE_LAUNCHER_H

#include "run/child.h"
#include "suite/judge.h"
#include "model.h"

#include <optional>
#include <string>
#include <vector>

namespace pc {

struct Attempt {
    Judged judged;
    ChildResult child;
    std::optional<Trace> trace; // a traced run's counts, when it wrote them
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // One run of row; traced: under the trace library, not timed.
    virtual Attempt run(const Settings &settings, const Row &row, bool traced) = 0;
};

// The real thing: the row's program as a child process, judged.
class ChildLauncher : public Launcher {
public:
    // scratch: a folder for the trace files; traceLib: the trace library.
    ChildLauncher(double timeoutSeconds, std::string timeoutText, std::string scratch, std::string traceLib);
    Attempt run(const Settings &settings, const Row &row, bool traced) override;

    // The command line, input and environment of one run.
    Launch launchFor(const Build &build, const Row &row, bool traced) const;

private:
    double timeout_;
    std::string timeoutText_, scratch_, traceLib_;
    int traced_ = 0;
};

} // namespace pc

#endif
