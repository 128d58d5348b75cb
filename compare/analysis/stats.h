// Statistics over the runs of a row, and ratios of two rows with a 95%
// interval: plain functions over samples.
#ifndef PRIME_COMPARE_STATS_H
#define PRIME_COMPARE_STATS_H

#include <cstddef>
#include <optional>
#include <vector>

namespace pc {

struct Describe {
    std::size_t n = 0;
    double median = 0, mean = 0, sd = 0, min = 0, max = 0;
};

Describe describe(std::vector<double> values);

struct Ratio {
    double ratio = 0;              // how many times quicker the row is than its reference
    std::optional<double> low, high; // the 95% interval; none from one run
    bool significant = false;      // the interval leaves out 1
    double p = 1;                  // two-sided p-value of "no difference", for Holm
    double rankP = 1;              // Hodges-Lehmann: the exact signed-rank p-value
    std::size_t pairs = 0;         // the rounds it was made of
    // The interval's half-width as a share of the ratio: the larger of
    // high / ratio - 1 and 1 - low / ratio; none without an interval.
    std::optional<double> halfWidth() const;
};

// How a ratio and its interval are estimated from the rounds in which both
// rows ran.
enum class Estimator {
    HodgesLehmann, // from 12 pairs: median of the Walsh averages of the log ratios, Wilcoxon's
                   // signed-rank interval; below: as MeanLog
    MeanLog,       // mean of the per-round log ratios, Student's t
    LowQuantile,   // ratio of the rows' lower quartiles, paired bootstrap interval
};

// against / row from paired samples (row[i] and against[i] from one
// round), as above; resolution as for compareTimes.
Ratio comparePaired(const std::vector<double> &row, const std::vector<double> &against, double resolution,
                    Estimator how);

// Wilcoxon's signed-rank statistic: how many of the 2^n sign patterns of
// n ranks sum to each value (index 0 .. n(n+1)/2).
std::vector<double> signedRankCounts(std::size_t n);

// Runs that lie far from the rest: further from the median than kOutlierMads
// scaled median absolute deviations (Iglewicz and Hoaglin). Their indexes.
std::vector<std::size_t> outliers(const std::vector<double> &values);

// Holm's step-down: which of the p-values stay significant at a family-wise
// error rate alpha.
std::vector<bool> holm(const std::vector<double> &p, double alpha);

// against / row, from the geometric means of their times. Runs of the two
// taken in the same rounds (paired) are compared round by round, so that a
// change in the machine's load that hits both cancels; otherwise Welch's
// interval on the logarithms. resolution is the clock's tick in the units
// of the times: its rounding is added to the spread, so that equal ticks
// are never read as a certain difference.
Ratio compareTimes(const std::vector<double> &row, const std::vector<double> &against, bool paired,
                   double resolution);

// Student's t for a two-sided 95% interval with df degrees of freedom.
double tQuantile975(double df);
// The two-sided p-value of t with df degrees of freedom.
double tTwoSidedP(double t, double df);

} // namespace pc

#endif
