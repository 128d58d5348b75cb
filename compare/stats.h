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
};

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

} // namespace pc

#endif
