// The runner's statistics on fixed samples: summaries, and ratios whose
// interval decides whether a difference is shown at all.
#include "analysis/stats.h"
#include "names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(Statistics, SummaryOfRuns)
{
    pc::Describe d = pc::describe({4, 1, 3, 2});
    EXPECT_EQ(d.n, 4u);
    EXPECT_DOUBLE_EQ(d.median, 2.5);
    EXPECT_DOUBLE_EQ(d.mean, 2.5);
    EXPECT_NEAR(d.sd, 1.2909944, 1e-6);
    EXPECT_EQ(d.min, 1);
    EXPECT_EQ(d.max, 4);
    d = pc::describe({7});
    EXPECT_EQ(d.median, 7);
    EXPECT_EQ(d.sd, 0);
    EXPECT_EQ(pc::describe({}).n, 0u);
}

TEST(Statistics, StudentsT)
{
    EXPECT_NEAR(pc::tQuantile975(1), 12.706, 1e-3);
    EXPECT_NEAR(pc::tQuantile975(4), 2.776, 1e-3);
    EXPECT_NEAR(pc::tQuantile975(4.5), (2.776 + 2.571) / 2, 1e-3);
    EXPECT_NEAR(pc::tQuantile975(120), 1.980, 3e-3);
}

TEST(Statistics, PairedRatioHasAKnownInterval)
{
    // Twice as quick in every round, with a little noise: the log-ratios
    // are log 2 + (-0.01, 0, 0.01), so the interval is exp(log 2 +- t(2) *
    // 0.01 / sqrt 3).
    std::vector<double> row = {100, 100, 100};
    std::vector<double> against = {200 * std::exp(-0.01), 200, 200 * std::exp(0.01)};
    pc::Ratio r = pc::compareTimes(row, against, true, 0);
    EXPECT_NEAR(r.ratio, 2.0, 1e-9);
    double half = 4.303 * 0.01 / std::sqrt(3.0);
    EXPECT_NEAR(*r.low, 2 * std::exp(-half), 1e-6);
    EXPECT_NEAR(*r.high, 2 * std::exp(half), 1e-6);
    EXPECT_TRUE(r.significant);
}

TEST(Statistics, NoiseIsNoDifference)
{
    struct Case {
        const char *what;
        std::vector<double> row, against;
        bool paired;
        double tick;
        bool significant;
    } cases[] = {
        {"the same runs", {101, 99, 100}, {101, 99, 100}, true, 0, false},
        {"equal ticks of a coarse clock", {3, 3, 3}, {3, 3, 3}, true, 1, false},
        {"one tick apart on a coarse clock", {3, 3, 3}, {4, 4, 4}, true, 1, false},
        {"overlapping spreads", {100, 110, 90}, {105, 95, 112}, false, 0, false},
        {"one run each", {100}, {300}, false, 0, false},
        {"a clear difference", {100, 102, 98, 101}, {150, 149, 152, 151}, false, 0, true},
        {"a clear slowdown", {150, 149, 152}, {100, 102, 98}, true, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pc::Ratio r = pc::compareTimes(c.row, c.against, c.paired, c.tick);
        EXPECT_EQ(r.significant, c.significant) << r.ratio << " [" << r.low.value_or(-1) << ", "
                                                << r.high.value_or(-1) << "]";
        if (r.low) {
            EXPECT_LE(*r.low, r.ratio);
            EXPECT_GE(*r.high, r.ratio);
            EXPECT_EQ(c.significant, *r.low > 1 || *r.high < 1);
        }
    }
    EXPECT_FALSE(pc::compareTimes({100}, {300}, false, 0).low.has_value()) << "no interval from one run";
}

} // namespace

namespace {

TEST(Estimators, HodgesLehmannHasItsExactInterval)
{
    // Log ratios 0, 0.01 ... 0.11: the Walsh averages run from 0 to 0.11,
    // their median is 0.055; with twelve pairs P(T <= 13) = 0.0212 and
    // P(T <= 14) = 0.0261, so the 95% interval runs from the 14th smallest
    // Walsh average to the 14th largest: 0.03 to 0.08.
    std::vector<double> row, against;
    for (int i = 0; i < 12; ++i) {
        row.push_back(100);
        against.push_back(100 * std::exp(0.01 * i));
    }
    pc::Ratio r = pc::comparePaired(row, against, 0, pc::Estimator::HodgesLehmann);
    EXPECT_NEAR(r.ratio, std::exp(0.055), 1e-12);
    EXPECT_NEAR(*r.low, std::exp(0.03), 1e-12);
    EXPECT_NEAR(*r.high, std::exp(0.08), 1e-12);
    EXPECT_NEAR(r.rankP, 2.0 / 2048, 1e-12) << "eleven positive differences of eleven";
    EXPECT_EQ(r.pairs, 12u);
    EXPECT_NEAR(*r.halfWidth(), std::exp(0.025) - 1, 1e-12);
    EXPECT_EQ(pc::signedRankCounts(3), (std::vector<double>{1, 1, 1, 2, 1, 1, 1}));
}

TEST(Estimators, EachFindsAClearRatioAndKeepsEqualRowsEqual)
{
    std::vector<double> row = {100, 104, 101, 130, 102, 100, 103, 101, 160, 100};
    std::vector<double> half, same = row;
    for (double x : row)
        half.push_back(2 * x);
    for (pc::Estimator how : pc::everyValue<pc::Estimator>()) {
        pc::Ratio r = pc::comparePaired(row, half, 0, how);
        EXPECT_NEAR(r.ratio, 2, 1e-9);
        EXPECT_TRUE(r.significant);
        r = pc::comparePaired(row, same, 1, how);
        EXPECT_NEAR(r.ratio, 1, 1e-9);
        EXPECT_FALSE(r.significant) << "equal ticks are no difference";
    }
}

TEST(Estimators, OutliersAndHolm)
{
    EXPECT_EQ(pc::outliers({100, 101, 99, 100, 102, 150}), (std::vector<std::size_t>{5}));
    EXPECT_TRUE(pc::outliers({100, 101, 99}).empty()) << "too few runs to tell";
    EXPECT_EQ(pc::holm({0.01, 0.04, 0.03, 0.2}, 0.05), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(pc::holm({0.01, 0.02}, 0.05), (std::vector<bool>{true, true}));
}

// The same program measured twice, with noise drawn like this machine's
// (most runs near the fastest, a third delayed by up to about a third):
// a report of 26 such comparisons calls one of them different no more
// often than the 5% family-wise error it states.
TEST(Estimators, SameBuildTwiceIsRarelyCalledDifferent)
{
    std::mt19937 gen(2026);
    std::normal_distribution<double> jitter(0, 0.01);
    std::exponential_distribution<double> delay(1 / 0.12);
    std::bernoulli_distribution delayed(0.35);
    auto draw = [&] { return 100 * (1 + jitter(gen)) * (delayed(gen) ? 1 + delay(gen) : 1); };
    int reports = 200, called = 0, single = 0, total = 0;
    for (int k = 0; k < reports; ++k) {
        std::vector<double> p;
        for (int c = 0; c < 26; ++c) {
            std::vector<double> a, b;
            for (int i = 0; i < 12; ++i) {
                a.push_back(draw());
                b.push_back(draw());
            }
            pc::Ratio r = pc::comparePaired(a, b, 0, pc::Estimator::HodgesLehmann);
            p.push_back(r.significant ? r.p : 1);
            single += r.significant;
            ++total;
        }
        std::vector<bool> keep = pc::holm(p, 0.05);
        called += std::count(keep.begin(), keep.end(), true) > 0;
    }
    EXPECT_LE(static_cast<double>(single) / total, 0.06) << "a single interval leaves out 1 too often";
    EXPECT_LE(static_cast<double>(called) / reports, 0.06) << "reports calling a difference";
}

} // namespace
