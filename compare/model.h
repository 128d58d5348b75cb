// The figures of a comparison as every part of the runner sees them: the
// builds, the rows, their runs, the comparisons made of them and the
// report that holds it all. Outputs render from these objects only.
#ifndef PRIME_COMPARE_MODEL_H
#define PRIME_COMPARE_MODEL_H

#include "suite/catalog.h"
#include "run/child.h"
#include "run/machine.h"
#include "analysis/stats.h"
#include "run/limits.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

// What became of one run.
enum class Outcome { Pass, Fail, TimingOnly, Error, Timeout, Interrupted };

struct Run : Figures {
    int round = 0;          // 0: a warm-up
    int index = 0;          // 1-based among the warm-ups or the timed runs
    Outcome outcome = Outcome::Error;
    std::string detail;
    std::optional<double> ownMs;
    int exitStatus = -1, signal = 0;
    bool timedOut = false, leftProcesses = false;
    // What the rest of the machine did while it ran (none: not watched).
    // A pair of runs is disturbed where either of its runs was busy.
    std::optional<LoadWindow> load;
    bool started = true;    // false: the program never ran, and has no figures
    double cpusUsed() const { return wallMs > 0 ? (userMs + sysMs) / wallMs : 0; }
};

// A timed run whose result stands: the runs the statistics are made of.
bool timedSuccess(const Run &r);

struct TraceThread {
    long index = 0;      // in start order, from 0
    int slot = -1;       // its worker position: the lowest free at its start
    double cpuMs = -1;   // its CPU time, start to end; -1 unknown
};

// One mutex (or critical section) of a traced run, counted apart.
struct TraceLock {
    std::string name;          // the function that first took it, or "lock K"
    long acquisitions = 0, contended = 0;
    double holdMs = 0, waitMs = 0;
    double holdWritingMs = 0;  // of holdMs, blocked writing output
};

struct Trace {
    long threadStarts = 0, lockAcquisitions = 0, contended = 0;
    double lockWaitMs = 0;
    double mainCpuMs = -1;   // the main thread's own CPU time; -1 unknown
    // Of mainCpuMs, the time while no other thread of the process was
    // alive (before the first starts, between batches, after the last
    // ends); -1 unknown (a trace library that did not record it).
    double mainAloneCpuMs = -1;
    double lockHoldMs = 0;   // lock to unlock, all mutexes
    double lockHoldWritingMs = 0; // of lockHoldMs, blocked writing output
    std::vector<TraceLock> locks; // in order of first use, each process's in turn
    std::vector<TraceThread> threads;
};

// What bounds a projected speed-up: the worker count, the split of the
// work, the serial part (Amdahl), or the sharing of fewer CPUs than workers.
enum class Limit { Workers, Split, SerialPart, Sharing };

// Why a threaded row takes its time, and how far its split could go, from
// its traced run (pinned to its fewest CPUs, where each worker's CPU time
// is the work it was given) and its scaling comparison.
struct Why {
    // By worker position, summed over every start; a main thread that
    // works beside its workers is one more, last.
    std::vector<double> workerCpuMs;
    double mainCpuMs = 0;
    double mainAloneMs = 0;          // of mainCpuMs, while no worker was alive: the serial part
    bool mainWorks = false;          // the main thread works beside its workers
    bool splitClaimed = false;       // the split is the design's (blocks, strides, or two traces agree)
    // Its scaling comparison was disturbed by the machine's load, or made
    // of one paired round: no serial fraction, no projection.
    bool disturbed = false, untested = false;
    double imbalance = 1;            // busiest / mean worker
    double splitBound = 1;           // total / busiest: the speed-up the split allows
    double lockHoldMs = 0;
    double tracedSerial = 0;         // main's CPU time alone as a share of all CPU time in the traced run
    // Karp-Flatt from the scaling comparison, with its interval.
    std::optional<double> serialFraction, serialLow, serialHigh;
    struct Projection {
        int cpus = 0;
        double speedup = 0, low = 0, high = 0;
        bool interval = true;            // false: from one traced run, low and high say nothing
        Limit limit = Limit::SerialPart; // what bounds it
    };
    std::vector<Projection> projected; // 4, 8 and 16 CPUs
    std::string line;                // one line in words, naming its figures

    // The CPUs of the traced run the split is read from (the program's
    // fewest); the line and the lock hold are of the row's own trace.
    int splitCpus = 0;
};

// How much of a row's output was checked, in every run, timed or not.
struct Verified {
    int runs = 0;                // runs whose output was checked
    int wrong = 0;               // of them, with a wrong result
    std::set<int64_t> bounds;    // every bound checked
    std::string firstWrong;      // the first wrong run: "round 3", "at the edge bound 7"...
    int64_t firstWrongN = 0;     // and its bound
};

// What a row came to. Pending until its runs are over.
enum class Status { Pending, Ok, TimingOnly, Fail, Timeout, Error, Missing, Interrupted };

// One row: a program (or a finder) of one build at one bound, allowed a
// number of CPUs.
struct Row {
    const Entry *entry = nullptr;
    int build = 0;
    int64_t n = 0;
    int cpus = 0;
    Status status = Status::Pending;
    std::string detail;
    std::vector<Run> runs;  // warm-ups first
    bool traceWanted = false; // gets one traced run
    std::optional<Trace> trace;
    std::string traceNote;  // why there is none
    Verified verified;
};

// A row of a run that signal stopped after roundsRun complete rounds keeps
// the figures of those, said in its detail; the runs of the round it
// stopped in are marked interrupted (the rows of that round were not all
// run). A row with no run left is interrupted.
void finishStopped(Row &row, int roundsRun, int signal);

// The status a run's outcome gives its row; Pending for one that stands.
Status statusOf(Outcome outcome);

// The one place a row's status changes: the first failure stands, and its
// detail goes in front of what was said before.
void setStatus(Row &row, Status status, const std::string &detail = std::string());
// Counts a run of the row at bound n into what was verified; which names
// the run ("round 3"). Runs whose output was not checked count nowhere.
void countChecked(Row &row, Outcome outcome, int64_t n, const std::string &which);
// "verified in N runs at M bounds", or "K of N runs wrong, ..."; "" for a
// row whose output is not checked.
std::string verifiedText(const Row &row);
bool failed(const Row &row);   // failed, missing or stopped: runs no more
bool measured(const Row &row); // ok or timing-only: has figures to compare

// Whether the row's program is threaded as the report takes it: a suite
// program as the catalog says; a command only if its traced run started a
// thread (untraced, as the catalog entry says: the trace cannot tell).
bool shownThreaded(const std::vector<Row> &rows, const Row &row);

enum class Kind { Speedup, Layer, Scaling, Build };

// A measured figure of a row that two compared rows may differ in: of
// every timed run (CPU time, voluntary switches, CPUs used) or of the one
// traced run (the others).
enum class Figure { CpuTime, LockWait, Contended, VoluntarySwitches, ThreadStarts, CpusUsed, LockHoldWriting };

// One figure in which the two rows of a comparison differ beyond its noise.
struct Difference {
    Figure figure = Figure::CpuTime;
    double rowValue = 0, againstValue = 0;
    double beyond = 0; // the gap over the figure's noise threshold: above 1
};

struct Comparison {
    Kind kind = Kind::Speedup;
    std::size_t row = 0, against = 0; // indexes into rows
    Ratio r;
    bool byWall = false;
    std::optional<double> efficiency; // scaling: speed-up / CPUs
    bool resolved = false;  // its interval is within the precision target
    bool different = false; // significant after Holm over the report's comparisons
    // Its paired rounds were mostly disturbed by the machine's load (too
    // few quiet ones for an interval), or a speed-up beyond what its CPUs
    // allow, beyond its interval: no finding about the programs.
    bool disturbed = false;
    bool untested = false;  // fewer than two paired rounds: no interval, no test
    // Disturbed rounds left out, the comparison made from the quiet ones.
    std::size_t roundsLeftOut = 0;
    std::size_t disturbedRounds = 0; // of its paired rounds, those disturbed

    // What makes the two rows differ (analysis/contrast). A speed-up against
    // the serial program is split in two: the serial program against the
    // threaded one at 1 CPU (work) and the threaded one at its CPUs against
    // itself at 1 (scaling); their product is the speed-up.
    std::optional<Ratio> workRatio, scalingRatio;
    std::string splitNote;                // why a speed-up has no split
    std::size_t splitRounds = 0, splitLeftOut = 0; // the rounds the split is made of; busy ones left out
    std::vector<Difference> differences;  // a different comparison's, the furthest first
    std::string contrast;                 // all of it in words; "" when there is nothing to say
};

// What a comparison's figure says: a difference that holds after Holm, no
// difference shown, no test (one paired round), or the machine's load
// rather than the programs.
enum class Verdict { Different, NoDifference, Untested, Disturbed };

// The order of the rows within a round.
enum class Order {
    Adjacent, // the rows of one comparison next to each other, A B then B A
    Random,   // shuffled afresh each round
};

// Made once from the options and the machine before the first run, and
// read-only afterwards.
struct Settings {
    std::string started;    // UTC, ISO 8601
    int runs = 0;           // rounds forced by --runs; 0: as the budget and precision allow
    int warmup = 1;
    double budgetSeconds = 115; // the whole run: warm-ups, rounds and traced runs
    double precision = 0.05;    // a comparison is resolved within +-precision
    int minRounds = 5;          // before any comparison counts as resolved
    double roundShare = 0.5;    // after the least rounds, the share of the open comparisons a round takes (allocation)
    Estimator estimator = Estimator::HodgesLehmann;
    Order order = Order::Adjacent;
    double timeoutSeconds = 0;
    std::vector<int> cpus;  // the CPU counts of the threaded rows
    int verifyRuns = kDefaultVerifyRuns; // short checked runs of a threaded row at its most CPUs, untimed
    bool edgeBounds = true; // each checked row runs at its edge bounds and near its bound first
    bool trace = false;
    unsigned seed = 0;
    bool scan = false;
    std::vector<Build> builds;
    std::vector<std::pair<std::string, std::string>> machine;
    int cores = 1;
    std::string runnerCompiler, runnerFlags;
    std::string command;    // the command line that repeats the run, quoted for a shell
    // The files asked for, by their option ("--json"), as report/outputs.h
    // lists them; an option left out has none.
    std::map<std::string, std::string> outputs;
    bool wide = false;      // the full table even on a narrow terminal
    std::string scratch;    // the run's scratch folder; "" when there is none
};

// What the schedule records besides the runs.
struct RunState {
    int roundsRun = 0;
    LoadWindow before;      // the machine just before the first run
    std::vector<LoadWindow> rounds;
    int stopSignal = 0;     // the signal that stopped the run; 0: none
    int notRun = 0;         // runs left when stopped
    int exitStatus = 0;     // what the process ends with, once known
    double seconds = 0;     // the runs took, first warm-up to last traced run
    double checkSeconds = 0; // of them, the untimed checks: edge bounds and verification runs
};

// A row's figures, from its timed successful runs.
struct RowFigures {
    Describe own, wall, user, sys, cpusUsed, voluntary, involuntary, peak;
    std::optional<Describe> migrations;
    bool coarse = false;    // its reported time is under the clock's resolution
    bool byWall = false;    // compared by wall time
    std::vector<std::size_t> outliers; // the rounds in which its time lay far from its others
    std::optional<Why> why; // threaded rows with a trace
};

// What the analysis makes of the runs, once, for every output to render.
struct Results {
    std::vector<RowFigures> rows; // one a row of the report, in its order
    std::vector<Comparison> comparisons;
    bool busy = false;      // other processes took a noticeable share of the machine
    std::string busyWhy;    // when, and how much
    std::string resolved;   // "24 of 26 comparisons within ±5% ..."
};

struct Report {
    Settings settings;
    std::vector<Row> rows;  // written by the plan and the schedule
    // The entries of the command rows, which the rows point to: they live
    // as long as the report, and any copy of it.
    std::vector<std::shared_ptr<const Entry>> commands;
    RunState state;         // written by the schedule
    Results results;        // written by the analysis
    // The figures of one of rows; empty ones before the analysis.
    const RowFigures &figures(const Row &row) const;
};

// The row's name in messages and charts: program, CPUs, build.
std::string rowName(const Settings &settings, const Row &row, bool withN = false);
inline std::string rowName(const Report &report, const Row &row, bool withN = false)
{
    return rowName(report.settings, row, withN);
}
// The label of the row's build; "-" for a command, which is no build's.
const std::string &buildLabel(const Settings &settings, const Row &row);
inline const std::string &buildLabel(const Report &report, const Row &row)
{
    return buildLabel(report.settings, row);
}

} // namespace pc

#endif
