// The figures of a comparison: every run of every row, the statistics and
// comparisons made from them, and the ways they are shown (the aligned
// table, Markdown, CSV, JSON and the gnuplot charts), all from the same
// objects so that the formats never disagree.
#ifndef PRIME_COMPARE_REPORT_H
#define PRIME_COMPARE_REPORT_H

#include "catalog.h"
#include "machine.h"
#include "stats.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pc {

struct Build {
    std::string label;
    std::string bin;
    std::string suffix;
    std::vector<std::string> prefix; // loader command words
    std::vector<std::pair<std::string, std::string>> info; // compiler, flags...
};

struct Run {
    int round = 0;          // 0: a warm-up
    int index = 0;          // 1-based among the warm-ups or the timed runs
    std::string outcome;    // "pass", "fail", "timing-only", "error", "timeout", "interrupted"
    std::string detail;
    double wallMs = 0, userMs = 0, sysMs = 0;
    std::optional<double> ownMs;
    long peakKiB = 0, voluntarySwitches = 0, involuntarySwitches = 0;
    std::optional<uint64_t> migrations, cycles, instructions, cacheMisses;
    int exitStatus = -1, signal = 0;
    bool timedOut = false, leftProcesses = false;
    double cpusUsed() const { return wallMs > 0 ? (userMs + sysMs) / wallMs : 0; }
};

struct Trace {
    long threadStarts = 0, lockAcquisitions = 0, contended = 0;
    double lockWaitMs = 0;
};

// One row: a program (or a finder) of one build at one bound, allowed a
// number of CPUs.
struct Unit {
    const Entry *entry = nullptr;
    int build = 0;
    int64_t n = 0;
    int cpus = 0;
    std::string status;     // kOk ... below
    std::string detail;
    std::vector<Run> runs;  // warm-ups first
    std::optional<Trace> trace;
    std::string traceNote;  // why there is none
    // Filled in by finish():
    Describe own, wall, user, sys, cpusUsed, voluntary, involuntary, peak;
    std::optional<Describe> migrations;
    bool coarse = false;    // its reported time is under the clock's resolution
    bool byWall = false;    // compared by wall time
};

extern const char *const kOk;          // verified on every run
extern const char *const kTimingOnly;  // nothing to verify
extern const char *const kFail;        // a wrong result
extern const char *const kTimeout;
extern const char *const kError;       // crashed, bad exit status, unreadable output
extern const char *const kMissing;
extern const char *const kInterrupted;

bool measured(const Unit &u); // ok or timing-only: has figures to compare

struct Comparison {
    std::string kind;       // speedup, layer, scaling, build
    std::size_t row = 0, against = 0; // indexes into units
    Ratio r;
    bool byWall = false;
    std::optional<double> efficiency; // scaling: speed-up / CPUs
};

struct Report {
    std::string started;    // UTC, ISO 8601
    int runs = 3, warmup = 1;
    double timeoutSeconds = 0;
    std::vector<int> cpus;  // the CPU counts of the threaded rows
    bool trace = false;
    unsigned seed = 0;
    std::vector<Build> builds;
    std::vector<std::pair<std::string, std::string>> machine;
    int cores = 1;
    std::vector<Unit> units;
    std::vector<Comparison> comparisons;
    LoadWindow before;      // the machine just before the first run
    std::vector<LoadWindow> rounds;
    int stopSignal = 0;
    int notRun = 0;         // runs left when stopped
    bool scan = false;
    std::string runnerCompiler, runnerFlags;
};

// Statistics and comparisons.
void finish(Report &report);

// 0: every result verified or timing-only; 1: a wrong result, a time-out or
// a failed program; 128 + the signal that stopped the run.
int resultStatus(const Report &report);

bool machineBusy(const Report &report, std::string *why = nullptr);

std::string formatTable(const Report &report);
std::string formatMarkdown(const Report &report);
std::string formatCsv(const Report &report);
std::string formatJson(const Report &report);

// The row's name in messages and charts: program, CPUs, build.
std::string unitName(const Report &report, const Unit &u, bool withN = false);

// Draws the charts (FILE, and FILE-scaling / FILE-speedup beside it) with
// gnuplot; the files written are added to written; false with a message
// when one could not be drawn.
bool drawCharts(const Report &report, const std::string &file, const std::string &tempDir,
                std::vector<std::string> &written, std::string &message);

} // namespace pc

#endif
