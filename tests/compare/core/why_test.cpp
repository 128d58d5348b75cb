// The figures behind a row's why, on fixed numbers: the split, Karp-Flatt,
// Amdahl and the projection's limits.
#include "analysis/analysis.h"
#include "analysis/why.h"
#include "names.h"
#include "scripted.h"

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

// Four even workers of 100 ms and the main thread's 10, with one lock as
// given: the trace of one row.
pc::Trace evenTrace(const pc::TraceLock &lock)
{
    pc::Trace t;
    t.threadStarts = 4;
    t.mainCpuMs = 10;
    for (int i = 0; i < 4; ++i)
        t.threads.push_back({i, i, 100});
    t.locks = {{"lock 1", 40, 0, 1, 0, 0}, lock};
    t.lockAcquisitions = 40 + lock.acquisitions;
    t.contended = lock.contended;
    t.lockHoldMs = 1 + lock.holdMs;
    t.lockWaitMs = lock.waitMs;
    t.lockHoldWritingMs = lock.holdWritingMs;
    return t;
}

// Each row is explained by its own trace, the split read at the fewest CPUs;
// the lock that holds it back is named, and so is printing under it.
TEST(Why, EachRowIsExplainedByItsOwnTraceAndNamesItsLock)
{
    pc::Report rep = pctest::reportOf({{"tally-pthread", 1}, {"tally-pthread", 2}}, 3, 0);
    pctest::ScriptedLauncher l;
    pctest::runAll(rep, l);
    struct Case {
        const char *what;
        pc::TraceLock atOne, atTwo;
        std::vector<std::string> atOneSays, atTwoSays; // "!" in front: must not say
    } cases[] = {
        {"contended only at 2 CPUs (waiting on one CPU costs nothing)",
         {"PThreadWorkThread", 1000, 5, 20, 120, 0},
         {"PThreadWorkThread", 1000, 900, 20, 120, 0},
         {"!serialises", "!the split bounds it"},
         {"the lock PThreadWorkThread serialises it: held 20 ms, 5% of its CPU time, in 1000 acquisitions, 900 of "
          "them contended, 120 ms waited for (one traced run: ",
          "!printing", "!the split bounds it"}},
        {"printing under the lock",
         {"PThreadWorkThread", 1000, 0, 60, 0, 54},
         {"PThreadWorkThread", 1000, 10, 60, 2, 20},
         {"the lock PThreadWorkThread serialises it: held 60 ms",
          "printing under the lock holds it back: 54 of the 60 ms it was held went to writing output"},
         {"the lock PThreadWorkThread serialises it: held 60 ms", "!printing"}},
    };
    for (const Case &c : cases) {
        rep.rows[0].trace = evenTrace(c.atOne);
        rep.rows[1].trace = evenTrace(c.atTwo);
        // Time-sharing two CPUs makes the workers' times uneven: no split.
        rep.rows[1].trace->threads[0].cpuMs = 300;
        pc::analyse(rep);
        const std::vector<std::string> *says[] = {&c.atOneSays, &c.atTwoSays};
        for (int k = 0; k < 2; ++k) {
            const std::optional<pc::Why> &w = rep.results.rows[static_cast<std::size_t>(k)].why;
            ASSERT_TRUE(w) << c.what;
            EXPECT_EQ(w->splitCpus, 1) << c.what;
            EXPECT_NEAR(w->imbalance, 1, 1e-9) << c.what;
            for (const std::string &s : *says[k]) {
                bool must = s[0] != '!';
                std::string text = must ? s : s.substr(1);
                EXPECT_EQ(w->line.find(text) != std::string::npos, must)
                    << c.what << " at " << k + 1 << " CPU(s): " << w->line;
            }
        }
    }
    // A row whose traced run was lost is explained by the one at the fewest CPUs.
    rep.rows[1].trace.reset();
    pc::analyse(rep);
    ASSERT_TRUE(rep.results.rows[1].why);
    EXPECT_EQ(rep.results.rows[1].why->line, rep.results.rows[0].why->line);
}

} // namespace
