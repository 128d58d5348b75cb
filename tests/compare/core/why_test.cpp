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

// The main thread's CPU time is serial only while no worker is alive;
// beside its workers, a main thread that works is one of them.
TEST(Why, TheMainThreadIsSerialOnlyWhileNoWorkerRuns)
{
    struct Case {
        const char *what;
        double mainCpu, mainAlone;
        int workers;
        bool mainWorks;
        double serial;
        std::size_t positions;
    } cases[] = {
        {"a main that only waits", 6, 2, 4, false, 2.0 / 406, 4},
        {"a main that works beside 3 workers", 102, 2, 3, true, 2.0 / 402, 4},
        {"a main that prepares alone first", 80, 78, 4, false, 78.0 / 480, 4},
        {"a trace without the time alone: all of it, as before", 60, -1, 4, false, 60.0 / 460, 4},
    };
    for (const Case &c : cases) {
        pc::Trace t;
        t.mainCpuMs = c.mainCpu;
        t.mainAloneCpuMs = c.mainAlone;
        for (int i = 0; i < c.workers; ++i)
            t.threads.push_back({i, i, 100.0});
        std::optional<pc::Why> w = pc::whyOf(t);
        ASSERT_TRUE(w) << c.what;
        EXPECT_EQ(w->mainWorks, c.mainWorks) << c.what;
        EXPECT_NEAR(w->tracedSerial, c.serial, 1e-9) << c.what;
        EXPECT_EQ(w->workerCpuMs.size(), c.positions) << c.what;
        // Its work beside the others is even with theirs: no split claim.
        EXPECT_NEAR(w->imbalance, 1.0, 0.01) << c.what;
    }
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
