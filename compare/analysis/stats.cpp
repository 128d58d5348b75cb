#include "analysis/stats.h"
#include "analysis/thresholds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pc {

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
    d.median = k % 2 ? values[k / 2] : (values[k / 2 - 1] + values[k / 2]) / 2;
    double sum = 0;
    for (double v : values)
        sum += v;
    d.mean = sum / static_cast<double>(k);
    if (k > 1) {
        double ss = 0;
        for (double v : values)
            ss += (v - d.mean) * (v - d.mean);
        d.sd = std::sqrt(ss / static_cast<double>(k - 1));
    }
    return d;
}

namespace {

// The regularized incomplete beta function I_x(a, b), by Lentz's continued
// fraction: for Student's t distribution.
double incompleteBeta(double a, double b, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    if (x > (a + 1) / (a + b + 2))
        return 1 - incompleteBeta(b, a, 1 - x);
    double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                            b * std::log(1 - x)) / a;
    const double tiny = 1e-300;
    double f = 1, c = 1, d = 0;
    for (int i = 0; i <= 400; ++i) {
        int m = i / 2;
        double num;
        if (i == 0)
            num = 1;
        else if (i % 2 == 0)
            num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
        else
            num = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
        d = 1 + num * d;
        d = std::fabs(d) < tiny ? tiny : d;
        d = 1 / d;
        c = 1 + num / c;
        c = std::fabs(c) < tiny ? tiny : c;
        double cd = c * d;
        f *= cd;
        if (std::fabs(1 - cd) < 1e-12)
            break;
    }
    return front * (f - 1);
}

} // namespace

double tTwoSidedP(double t, double df)
{
    if (!(df > 0) || !std::isfinite(t))
        return std::isfinite(t) ? 1 : 0;
    return incompleteBeta(df / 2, 0.5, df / (df + t * t));
}

double tQuantile975(double df)
{
    static const double table[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                   2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                   2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    if (!(df >= 1))
        return table[0];
    if (df >= 30)
        return 1.960 + 2.4 / df; // within 0.003 of the exact value from 30 on
    // Welch's degrees of freedom are fractional: interpolate.
    int lo = static_cast<int>(std::floor(df));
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
    r.ratio = std::exp(mb - ma);
    // A tick's rounding is uniform over one tick: variance tick^2 / 12, on
    // the log scale relative to the mean time.
    auto tickVar = [&](const std::vector<double> &v) {
        double m = std::exp(mean(logs(v)));
        double rel = resolution / m;
        return rel * rel / 12;
    };
    double se2 = 0, df = 0;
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
        df = den > 0 ? se2 * se2 / den : na + nb - 2;
    } else {
        return r;
    }
    double half = tQuantile975(df) * std::sqrt(se2);
    r.p = se2 > 0 ? tTwoSidedP((mb - ma) / std::sqrt(se2), df) : (mb == ma ? 1 : 0);
    r.low = std::exp(mb - ma - half);
    r.high = std::exp(mb - ma + half);
    r.significant = *r.low > 1.0 || *r.high < 1.0;
    return r;
}

} // namespace pc

namespace pc {

std::optional<double> Ratio::halfWidth() const
{
    if (!low || !high || !(ratio > 0))
        return std::nullopt;
    return std::max(*high / ratio - 1, 1 - *low / ratio);
}

std::vector<double> signedRankCounts(std::size_t n)
{
    std::size_t most = n * (n + 1) / 2;
    std::vector<double> count(most + 1, 0);
    count[0] = 1;
    for (std::size_t rank = 1; rank <= n; ++rank)
        for (std::size_t t = most; t >= rank; --t)
            count[t] += count[t - rank];
    return count;
}

namespace {

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    double at = q * static_cast<double>(v.size() - 1);
    std::size_t i = static_cast<std::size_t>(at);
    double f = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// Hodges-Lehmann on the differences d: the median of the Walsh averages,
// with the exact signed-rank interval (95%) and p-value.
void hodgesLehmann(const std::vector<double> &d, Ratio &r)
{
    std::size_t n = d.size();
    std::vector<double> walsh;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j)
            walsh.push_back((d[i] + d[j]) / 2);
    std::sort(walsh.begin(), walsh.end());
    std::size_t m = walsh.size();
    double centre = m % 2 ? walsh[m / 2] : (walsh[m / 2 - 1] + walsh[m / 2]) / 2;
    r.ratio = std::exp(centre);
    std::vector<double> count = signedRankCounts(n);
    double total = std::ldexp(1.0, static_cast<int>(n));
    // k: the largest with P(T <= k - 1) <= 2.5%; the interval is the k-th
    // smallest to the k-th largest Walsh average.
    double below = 0;
    std::size_t k = 0;
    while (k < count.size() && (below + count[k]) / total <= 0.025)
        below += count[k++];
    if (k >= 1 && k <= m) {
        r.low = std::exp(walsh[k - 1]);
        r.high = std::exp(walsh[m - k]);
    }
    // The p-value of "no difference": the positive ranks' sum against its
    // distribution under the null (ties by mid-ranks, zeros dropped).
    std::vector<std::pair<double, bool>> ranked;
    for (double x : d)
        if (x != 0)
            ranked.push_back({std::fabs(x), x > 0});
    std::sort(ranked.begin(), ranked.end());
    std::size_t nz = ranked.size();
    if (nz == 0) {
        r.p = 1;
        return;
    }
    double plus = 0;
    for (std::size_t i = 0; i < nz;) {
        std::size_t j = i;
        while (j < nz && ranked[j].first == ranked[i].first)
            ++j;
        double mid = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
        for (std::size_t k2 = i; k2 < j; ++k2)
            plus += ranked[k2].second ? mid : 0;
        i = j;
    }
    std::vector<double> cz = signedRankCounts(nz);
    double tz = std::ldexp(1.0, static_cast<int>(nz));
    double most = static_cast<double>(nz * (nz + 1)) / 2;
    double t = std::min(plus, most - plus);
    double tail = 0;
    for (std::size_t v = 0; static_cast<double>(v) <= t + 1e-9 && v < cz.size(); ++v)
        tail += cz[v];
    r.p = std::min(1.0, 2 * tail / tz);
}

// A paired bootstrap of the lower quartiles' ratio: the rounds resampled
// with replacement, from a fixed seed so that a report is repeatable.
void lowQuantile(const std::vector<double> &a, const std::vector<double> &b, Ratio &r)
{
    const double q = 0.25;
    r.ratio = std::exp(quantile(b, q) - quantile(a, q));
    std::size_t n = a.size();
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> logs;
    const int kResamples = 2000;
    int atOrBelowOne = 0;
    std::vector<double> ra(n), rb(n);
    for (int k = 0; k < kResamples; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = static_cast<std::size_t>(next() % n);
            ra[i] = a[j];
            rb[i] = b[j];
        }
        double l = quantile(rb, q) - quantile(ra, q);
        logs.push_back(l);
        atOrBelowOne += l <= 0;
    }
    r.low = std::exp(quantile(logs, 0.025));
    r.high = std::exp(quantile(logs, 0.975));
    double share = static_cast<double>(atOrBelowOne) / kResamples;
    r.p = std::min(1.0, 2 * std::min(share, 1 - share));
}

} // namespace

const std::size_t kRankPairs = 12;

Ratio comparePaired(const std::vector<double> &row, const std::vector<double> &against, double resolution,
                    Estimator how)
{
    // Below twelve pairs the signed-rank interval is the widest Walsh
    // averages (below six none reaches 95%): on this machine Student's t on
    // the log ratios gave honest intervals a quarter narrower there, and
    // Hodges-Lehmann the honest ones from twelve on (docs: the study).
    bool studentT = false;
    switch (how) {
    case Estimator::MeanLog: studentT = true; break;
    case Estimator::HodgesLehmann: studentT = row.size() < kRankPairs; break;
    case Estimator::LowQuantile: break;
    }
    if (studentT) {
        Ratio r = compareTimes(row, against, true, resolution);
        r.pairs = std::min(row.size(), against.size());
        return r;
    }
    Ratio r;
    if (row.size() != against.size() || row.empty())
        return r;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!(row[i] > 0) || !(against[i] > 0))
            return r;
    r.pairs = row.size();
    std::vector<double> a, b, d;
    for (std::size_t i = 0; i < row.size(); ++i) {
        a.push_back(std::log(row[i]));
        b.push_back(std::log(against[i]));
        d.push_back(b.back() - a.back());
    }
    if (row.size() < 2) {
        r.ratio = std::exp(d[0]);
        return r;
    }
    switch (how) {
    case Estimator::HodgesLehmann:
        hodgesLehmann(d, r);
        // The signed-rank test's p-value cannot fall below 2 / 2^n: with a
        // few rounds it could never pass Holm's thresholds over a report of
        // 26 comparisons (0.05/26 needs 11 rounds). Holm takes Student's t
        // on the same log ratios instead, whose p-value a clear difference
        // makes small at any number of rounds.
        r.rankP = r.p;
        r.p = compareTimes(row, against, true, resolution).p;
        break;
    case Estimator::LowQuantile: lowQuantile(a, b, r); break;
    case Estimator::MeanLog: break; // answered above
    }
    // A clock's tick: an interval narrower than half a tick either side is
    // widened to it, so that equal ticks are never a certain difference.
    double tick = resolution / std::exp(quantile(a, 0.5)) + resolution / std::exp(quantile(b, 0.5));
    if (r.low && tick > 0) {
        r.low = std::min(*r.low, r.ratio * std::exp(-tick));
        r.high = std::max(*r.high, r.ratio * std::exp(tick));
        if (*r.low <= 1 && *r.high >= 1)
            r.p = std::max(r.p, 0.05);
    }
    r.significant = r.low && (*r.low > 1.0 || *r.high < 1.0);
    return r;
}

std::vector<std::size_t> outliers(const std::vector<double> &values)
{
    std::vector<std::size_t> far;
    if (values.size() < 5)
        return far;
    double med = quantile(values, 0.5);
    std::vector<double> dev;
    for (double v : values)
        dev.push_back(std::fabs(v - med));
    double mad = quantile(dev, 0.5);
    if (!(mad > 0))
        return far;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (0.6745 * std::fabs(values[i] - med) / mad > kOutlierMads)
            far.push_back(i);
    return far;
}

std::vector<bool> holm(const std::vector<double> &p, double alpha)
{
    std::vector<std::size_t> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return p[x] < p[y]; });
    std::vector<bool> keep(p.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (p[order[k]] > alpha / static_cast<double>(order.size() - k))
            break;
        keep[order[k]] = true;
    }
    return keep;
}

} // namespace pc
