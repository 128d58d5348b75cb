// The analysis's thresholds, each named once: the code compares against
// these, and the report's sentences print them, so that the prose cannot
// say another figure than the one applied.
#ifndef PRIME_COMPARE_THRESHOLDS_H
#define PRIME_COMPARE_THRESHOLDS_H

namespace pc {

// The programs' clocks tick in whole milliseconds; below this a reported
// time says more about the tick than about the work, and the row is
// compared by wall time.
inline constexpr double kCoarseMs = 50;

// A run lies far from its row's others beyond this many median absolute
// deviations (scaled to a standard deviation) from the median.
inline constexpr double kOutlierMads = 3.5;

// The family-wise error of the whole report (Holm over every comparison).
inline constexpr double kFamilyAlpha = 0.05;

// A scaling comparison is disturbed where its speed-up exceeds what its
// CPUs allow by more than this share, beyond its interval.
inline constexpr double kDisturbedMargin = 1.02;

// The why rules, each firing at its threshold:
// the busiest worker's work against the mean worker's;
inline constexpr double kImbalance = 1.25;
// the lock's hold time as a share of the program's CPU time;
inline constexpr double kLockShare = 0.10;
// thread starts per worker;
inline constexpr long kStartsPerWorker = 4;
// the main thread's share of the CPU time, working alone;
inline constexpr double kMainAlone = 0.15;
// A figure from one traced run within this factor of its threshold is
// said to be near it: one run of a busy machine can move it that far.
inline constexpr double kNearThreshold = 1.5;
// the main thread's CPU time beside its workers, against the mean worker's,
// from which it counts as a worker (below: starting and joining them);
inline constexpr double kMainBesideWorker = 0.25;
// two traced runs agree on the split where their imbalances are within
// this factor of each other and the busiest position is the same;
inline constexpr double kSplitAgree = 1.15;
// the serial fraction (Karp-Flatt) with no single cause above.
inline constexpr double kSerialFraction = 0.25;

// The CPU counts the speed-up is projected to, beyond this machine.
inline constexpr int kProjectedCpus[] = {4, 8, 16};

// The page names a program as scaling where its speed-up is different
// from 1 and above this.
inline constexpr double kScalesAbove = 1.1;

// What two compared rows did differently (analysis/contrast). A figure of
// every run differs where its medians lie further apart than this many
// standard deviations of the runs (the two rows' combined),
inline constexpr double kDifferSds = 2;
// and than this share of the larger median;
inline constexpr double kDifferShare = 0.10;
// a figure of the one traced run, where the larger is this many times the
// smaller (one run has no spread to measure: its noise is taken as this),
inline constexpr double kTraceDiffers = 1.5;
// and the two are apart by at least this many ms (lock wait, writing
// under a lock) or contended acquisitions; thread starts, which a program
// makes exactly, by any.
inline constexpr double kTraceMsApart = 1;
inline constexpr double kContendedApart = 10;
// The figures named in words, the furthest beyond their noise first.
inline constexpr int kDifferencesSaid = 3;

// The why line says printing under the lock holds a program back where
// writing output takes this share of the lock's hold time.
inline constexpr double kWritingShare = 0.5;

} // namespace pc

#endif
