// The numbers the runner runs by, outside its statistics: the schedule's
// caps and guesses, how long a child's output and its reaping are waited
// for, and the command line's defaults and ranges. Sentences of the
// report and of the help that state one are formatted from it here.
#ifndef PRIME_COMPARE_LIMITS_H
#define PRIME_COMPARE_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace pc {

// The schedule.
constexpr int kMostRounds = 1000;        // rounds of a run, and what --runs may force
constexpr double kTraceCost = 1.3;       // a traced run's time over an untraced one, measured: at most about that
constexpr double kFirstGuessMs = 500;    // a row's time before any row ran
constexpr int kSuspendedReruns = 3;      // a run that spanned a Ctrl-Z is run again at most this often
constexpr double kCpusSlack = 0.25;      // CPUs used beyond those allowed before a row says so
constexpr int kQuietBeforeMs = 200;      // the look at the machine before the first run

// The checks apart from timing: edge bounds and verification runs.
constexpr double kNearBoundMostMs = 1000; // a row is checked at a prime near its bound when a run takes at most this
constexpr int64_t kVerifyBoundShare = 16; // the verification runs' bound: about the row's over this
constexpr int kVerifyFewerShare = 4;      // at fewer CPUs than its most, a row gets this share of the runs

// One child.
constexpr int kOutputGraceSeconds = 1;   // its output is read this long after it ended
constexpr std::size_t kErrKept = 64 * 1024; // the bytes of its standard error kept
constexpr std::size_t kPipeChunk = 64 * 1024; // its output is read this much at a time
constexpr int kReapPollMs = 100;         // a killed program is looked for this often
constexpr int kNoPidfdPollMs = 10;       // without a pidfd, its end is looked for this often
constexpr int kEscapeSweeps = 8;         // generations of escaped processes ended

// The command line's defaults and ranges.
constexpr double kDefaultBudgetSeconds = 115;
constexpr int kDefaultTimeoutSeconds = 120;
constexpr double kMostSeconds = 86400;   // of --budget and --timeout
constexpr double kLeastBudgetSeconds = 1;
constexpr double kLeastTimeoutSeconds = 0.001; // a run's end is waited for in milliseconds
constexpr int kMostWarmups = 1000;
constexpr int kDefaultVerifyRuns = 32;   // verification runs of a threaded row at its largest CPU count
constexpr int kMostVerifyRuns = 100000;

} // namespace pc

#endif
