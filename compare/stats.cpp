/*
 * Summarises and compares samples of run times. describe sorts a copy of a sample to get its
 * median, mean, sample standard deviation and range. compareTimes works on logarithms, so the
 * ratio of geometric means and its 95% interval come from a difference of mean logs. Its standard
 * error is paired or Welch's, widened by the rounding of the clock tick, and tQuantile975 supplies
 * the t multiplier for the degrees of freedom that result. No state is shared between calls.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace pc {

// values is taken by value, so the sort never reorders the caller's vector; an empty sample
// returns all zeros with n == 0.
Describe describe(std::vector<double> values)
{
    Describe d;
    if (values.empty())
        return d;
    std::sort(values.begin(), values.end());
    d.n = values.size();
    d.min = values.front();
    d.max = values.back();
    std::size_t k = values.size();
    // The sample is sorted here: for k = 5 the median is values[2], for k = 4 the mean of
    // values[1] and values[2].
    d.median = k % 2 ? values[k / 2] : (values[k / 2 - 1] + values[k / 2]) / 2;
    double sum = 0;
    for (double v : values)
        sum += v;
    d.mean = sum / static_cast<double>(k);
    // With a single value sd stays 0, since the k - 1 divisor would be zero.
    if (k > 1) {
        double ss = 0;
        for (double v : values)
            ss += (v - d.mean) * (v - d.mean);
        d.sd = std::sqrt(ss / static_cast<double>(k - 1));
    }
    return d;
}

double tQuantile975(double df)
{
    static const double table[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                   2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                   2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    // A df below 1, or NaN (which fails every comparison), falls back to the entry for one degree
    // of freedom.
    if (!(df >= 1))
        return table[0];
    if (df >= 30)
        return 1.960 + 2.4 / df; // within 0.003 of the exact value from 30 on
    // Welch's degrees of freedom are fractional: interpolate.
    int lo = static_cast<int>(std::floor(df));
    // lo is 1..29 here and table[lo - 1] is the entry for lo degrees of freedom. For df = 2.5: lo
    // = 2, f = 0.5, giving the mean of table[1] and table[2]. For lo = 29 the upper neighbour is
    // table[29], the entry for 30.
    double f = df - lo;
    return lo >= 30 ? table[29] : table[lo - 1] * (1 - f) + table[std::min(lo, 29)] * f;
}

namespace {

std::vector<double> logs(const std::vector<double> &v)
{
    std::vector<double> r;
    for (double x : v)
        r.push_back(std::log(x));
    return r;
}

double variance(const std::vector<double> &v, double mean)
{
    double ss = 0;
    for (double x : v)
        ss += (x - mean) * (x - mean);
    return v.size() > 1 ? ss / static_cast<double>(v.size() - 1) : 0;
}

double mean(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}

} // namespace

Ratio compareTimes(const std::vector<double> &row, const std::vector<double> &against, bool paired,
                   double resolution)
{
    Ratio r;
    // Empty samples, or any time that is not positive (NaN included), return the default Ratio:
    // ratio 0, no interval, not significant. The logarithms below need positive inputs.
    if (row.empty() || against.empty())
        return r;
    for (double x : row)
        if (!(x > 0))
            return r;
    for (double x : against)
        if (!(x > 0))
            return r;
    std::vector<double> a = logs(row), b = logs(against);
    double ma = mean(a), mb = mean(b);
    // exp(mean log against - mean log row) is geomean(against) / geomean(row); row times all 50
    // and against times all 100 give 2.
    r.ratio = std::exp(mb - ma);
    // A tick's rounding is uniform over one tick: variance tick^2 / 12, on
    // the log scale relative to the mean time.
    auto tickVar = [&](const std::vector<double> &v) {
        double m = std::exp(mean(logs(v)));
        double rel = resolution / m;
        return rel * rel / 12;
    };
    double se2 = 0, df = 0;
    // Pairing needs equal lengths and at least two rounds. Otherwise Welch is used if both samples
    // have two or more runs; failing that, the Ratio is returned with its ratio alone.
    if (paired && row.size() == against.size() && row.size() > 1) {
        std::vector<double> d;
        for (std::size_t i = 0; i < a.size(); ++i)
            d.push_back(b[i] - a[i]);
        double n = static_cast<double>(d.size());
        se2 = (variance(d, mean(d)) + tickVar(row) + tickVar(against)) / n;
        df = n - 1;
    } else if (row.size() > 1 && against.size() > 1) {
        double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
        double va = (variance(a, ma) + tickVar(row)) / na, vb = (variance(b, mb) + tickVar(against)) / nb;
        se2 = va + vb;
        double den = va * va / (na - 1) + vb * vb / (nb - 1);
        // Welch–Satterthwaite degrees of freedom. When both variance terms are zero, den is 0 and
        // the pooled na + nb - 2 is used instead of dividing by zero.
        df = den > 0 ? se2 * se2 / den : na + nb - 2;
    } else {
        return r;
    }
    // The half-width applies on the log scale and is then exponentiated, so low and high are not
    // symmetric about ratio.
    double half = tQuantile975(df) * std::sqrt(se2);
    r.low = std::exp(mb - ma - half);
    r.high = std::exp(mb - ma + half);
    r.significant = *r.low > 1.0 || *r.high < 1.0;
    return r;
}

} // namespace pc
