// The figures behind a row's why, on fixed numbers: the split, Karp-Flatt,
// Amdahl and the projection's limits.
#include "analysis/why.h"
#include "names.h"

#include <gtest/gtest.h>

namespace {

TEST(Why, SplitAndSerialPartOfAKnownTrace)
{
    // Main alone 3 shares; four workers 2, 2, 6 and 2, started twice.
    pc::Trace t;
    t.mainCpuMs = 60;
    for (int batch = 0; batch < 2; ++batch)
        for (int i = 0; i < 4; ++i)
            t.threads.push_back({batch * 4 + i, i, i == 2 ? 60.0 : 20.0});
    std::optional<pc::Why> w = pc::whyOf(t);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->workerCpuMs, (std::vector<double>{40, 40, 120, 40}));
    EXPECT_NEAR(w->splitBound, 2.0, 1e-12);
    EXPECT_NEAR(w->imbalance, 2.0, 1e-12);
    EXPECT_NEAR(w->tracedSerial, 60.0 / 300, 1e-12);
}

TEST(Why, KarpFlattAndAmdahlAgree)
{
    // 15 units of which 3 serial: on 2 CPUs 3 + 12/2 = 9, a speed-up of 15/9.
    EXPECT_NEAR(pc::karpFlatt(15.0 / 9, 2), 0.2, 1e-12);
    EXPECT_NEAR(pc::amdahl(0.2, 2), 15.0 / 9, 1e-12);
    EXPECT_NEAR(pc::karpFlatt(2, 2), 0, 1e-12) << "a perfect speed-up has no serial part";
    // More CPUs made it slower: the projection stays below 1 and gives back
    // the measured point.
    EXPECT_NEAR(pc::amdahl(pc::karpFlatt(0.8, 2), 2), 0.8, 1e-12);
    EXPECT_LT(pc::amdahl(1.3, 8), pc::amdahl(1.3, 2));
    EXPECT_GT(pc::amdahl(1.3, 1e9), 1 / 1.3 - 1e-6);
}

TEST(Why, TheProjectionTakesTheSmallestLimit)
{
    struct Case {
        int p, workers;
        double split, e;
        double speedup;
        std::string limit;
    } cases[] = {
        {4, 8, 10, 0.2, 2.5, "serial part"},
        {4, 8, 2, 0.0, 2, "split"},
        {16, 5, 10, 0.0, 5, "workers"},
    };
    for (const Case &c : cases) {
        pc::Why::Projection p = pc::project(c.p, c.workers, c.split, c.e, c.e * 0.5, c.e * 1.5);
        EXPECT_NEAR(p.speedup, c.speedup, 1e-9) << c.limit;
        EXPECT_EQ(pc::nameOf(p.limit), c.limit);
        EXPECT_LE(p.low, p.speedup);
        EXPECT_GE(p.high, p.speedup);
    }
}

} // namespace
