// The runner's statistics on fixed samples: summaries, and ratios whose
// interval decides whether a difference is shown at all.
#include "stats.h"

#include <gtest/gtest.h>

#include <cmath>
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
