// The schedule with a scripted launcher: the order of runs, warm-ups,
// failures, interruption and progress, in-process.
#include "run/allocation.h"
#include "analysis/analysis.h"
#include "names.h"
#include "scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <set>

namespace {

using namespace pctest;

const std::vector<std::pair<std::string, int>> kRows = {
    {"tally-serial", 2}, {"tally-pthread", 1}, {"tally-pthread", 2}, {"pool-pthread", 1}, {"pool-pthread", 2}};

TEST(Schedule, WarmsUpAtTheLargestCpuCountThenRunsEveryRowOnceARoundThenTraces)
{
    pc::Report rep = reportOf(kRows, 4, 1);
    for (pc::Row &u : rep.rows)
        u.traceWanted = u.cpus == 2;
    ScriptedLauncher l;
    runAll(rep, l);

    // Warm-ups: one run of each program at its largest CPU count.
    std::vector<std::string> warm;
    for (std::size_t i = 0; i < 3; ++i)
        warm.push_back(l.calls[i].row);
    EXPECT_EQ(warm, (std::vector<std::string>{"tally-serial", "tally-pthread @2cpu", "pool-pthread @2cpu"}));
    // Rounds: every row once each, in orders that change.
    std::set<std::vector<std::string>> orders;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> order;
        for (std::size_t i = 3 + 5 * static_cast<std::size_t>(round); i < 8 + 5 * static_cast<std::size_t>(round); ++i) {
            order.push_back(l.calls[i].row);
            EXPECT_FALSE(l.calls[i].traced);
        }
        std::vector<std::string> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a row twice in round " << round;
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 1u) << "the same order every round";
    // Then the traced runs, last.
    ASSERT_EQ(l.calls.size(), 3u + 20u + 3u);
    for (std::size_t i = 23; i < 26; ++i)
        EXPECT_TRUE(l.calls[i].traced);
    for (const pc::Row &u : rep.rows) {
        EXPECT_EQ(u.status, pc::timingOnly(u.entry->format) ? pc::Status::TimingOnly : pc::Status::Ok)
            << u.entry->row;
        EXPECT_EQ(rep.figures(u).wall.n, 4u);
        EXPECT_EQ(u.trace.has_value(), u.cpus == 2);
    }
}

// A wrong result fails the row but it is still timed, so that its figures
// are there; a row that fails otherwise runs no more.
TEST(Schedule, AWrongRowIsStillTimedAndAFailedOneRunsNoMore)
{
    pc::Report rep = reportOf(kRows, 3, 0);
    ScriptedLauncher l;
    std::map<std::string, int> runsOf;
    l.script = [&](const pc::Row &row, int) {
        int k = ++runsOf[pc::rowName(rep, row)];
        pc::Attempt a = passed(100);
        if (row.entry->row == "tally-pthread" && row.cpus == 1 && k == 2)
            a.judged = {pc::Outcome::Fail, "count 7, expected 9", 100.0};
        if (row.entry->row == "tally-pthread" && row.cpus == 2 && k == 2)
            a.judged = {pc::Outcome::Error, "exit status 3", {}};
        return a;
    };
    runAll(rep, l);
    EXPECT_EQ(runsOf["tally-pthread @1cpu"], 3);
    EXPECT_EQ(runsOf["tally-pthread @2cpu"], 2);
    const pc::Row &bad = rep.rows[1];
    EXPECT_EQ(bad.status, pc::Status::Fail);
    EXPECT_EQ(bad.detail, "round 2: count 7, expected 9");
    EXPECT_EQ(rep.figures(bad).wall.n, 2u) << "the runs that were right keep their figures";
    EXPECT_EQ(pc::verifiedText(bad), "1 of 3 runs wrong (the first: round 2 at N=9e5), checked at 1 bound; its "
                                     "figures are from a failing program");
    EXPECT_EQ(rep.rows[2].status, pc::Status::Error);
    EXPECT_EQ(pc::resultStatus(rep), 1);
    EXPECT_EQ(rep.rows[0].status, pc::Status::Ok);
    EXPECT_EQ(pc::verifiedText(rep.rows[0]), "verified in 3 runs at 1 bound");
    // A wrong row is in no comparison.
    for (const pc::Comparison &c : rep.results.comparisons)
        EXPECT_TRUE(c.row != 1 && c.against != 1) << pc::nameOf(c.kind);
}

TEST(Schedule, AStopSignalEndsTheRunsAndSaysWhatWasLeft)
{
    pc::Report rep = reportOf(kRows, 3, 1);
    ScriptedLauncher l;
    runAll(rep, l, 5); // 3 warm-ups, then 2 runs of round 1
    EXPECT_EQ(l.calls.size(), 5u);
    EXPECT_EQ(rep.state.stopSignal, SIGINT);
    EXPECT_EQ(rep.state.notRun, 3 + 15 - 5);
    int interrupted = 0;
    for (const pc::Row &u : rep.rows) {
        ASSERT_EQ(u.status, pc::Status::Interrupted) << u.entry->row;
        interrupted += u.detail.find("after 0 timed run(s)") != std::string::npos;
    }
    EXPECT_EQ(interrupted, 3);
    EXPECT_EQ(pc::resultStatus(rep), 128 + SIGINT);
}

// The last row of the warm-ups fails in the first pass and is not run in
// the second: that pass is over all the same, and a stop later counts no
// warm-up as left.
TEST(Schedule, AWarmUpPassEndsEvenWhenItsLastRowFailedBefore)
{
    pc::Report rep = reportOf(kRows, 3, 2);
    ScriptedLauncher l;
    l.script = [&](const pc::Row &row, int) {
        pc::Attempt a = passed(100);
        if (row.entry->row == "pool-pthread" && row.cpus == 2)
            a.judged = {pc::Outcome::Error, "exit status 3", {}};
        return a;
    };
    runAll(rep, l, 7); // 3 warm-ups (the last fails), 2 more, then 2 runs of round 1
    ASSERT_EQ(l.calls.size(), 7u);
    EXPECT_EQ(rep.rows[4].status, pc::Status::Error);
    // The four rows left, three rounds each, less the two runs of round 1.
    EXPECT_EQ(rep.state.notRun, 4 * 3 - 2);
}

TEST(Schedule, ProgressCountsEveryPlannedRun)
{
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 2}}, 2, 1);
    rep.rows[1].traceWanted = true;
    ScriptedLauncher l;
    SilentProgress progress;
    pc::Schedule schedule(rep.settings, rep.rows, rep.state, l, progress, {});
    schedule.run();
    schedule.finishRows();
    ASSERT_EQ(progress.shown.size(), 7u); // 2 warm-ups, 4 timed, 1 traced
    EXPECT_EQ(progress.shown.front().rfind("[1/7] ", 0), 0u) << progress.shown.front();
    EXPECT_NE(progress.shown.back().find("[7/7] tally-pthread @2cpu N=9e5: traced run"), std::string::npos)
        << progress.shown.back();
    EXPECT_TRUE(progress.finished);
}

// A wrong or timed-out result is one, traced or not; a traced run that
// merely ends badly may be the trace's doing, and only loses the trace.
TEST(Schedule, ATracedRunThatFailsIsJudgedLikeAnyRun)
{
    struct Case {
        pc::Outcome outcome;
        pc::Status status;
        std::string note;
    } cases[] = {
        {pc::Outcome::Fail, pc::Status::Fail, ""},
        {pc::Outcome::Timeout, pc::Status::Timeout, ""},
        {pc::Outcome::Error, pc::Status::Ok, "the traced run did not succeed: bad"},
    };
    for (const Case &c : cases) {
        pc::Report rep = reportOf({{"tally-pthread", 2}}, 2, 0);
        rep.rows[0].traceWanted = true;
        ScriptedLauncher l;
        l.script = [&](const pc::Row &, int k) {
            pc::Attempt a = passed(100);
            if (k == 2)
                a.judged = {c.outcome, "bad", {}};
            return a;
        };
        runAll(rep, l);
        EXPECT_EQ(rep.rows[0].status, c.status) << pc::nameOf(c.outcome);
        EXPECT_FALSE(rep.rows[0].trace);
        EXPECT_EQ(rep.rows[0].traceNote, c.note);
        if (c.status != pc::Status::Ok) {
            EXPECT_EQ(rep.rows[0].detail, "traced run: bad");
        }
    }
}

// A program that widens its own CPU affinity is not measured on the CPUs
// it was given: the row says so.
TEST(Schedule, ARowThatUsedMoreCpusThanAllowedSaysSo)
{
    pc::Report rep = reportOf({{"tally-pthread", 1}}, 2, 0);
    ScriptedLauncher l;
    l.script = [](const pc::Row &, int) {
        pc::Attempt a = passed(100);
        a.child.userMs = 190;
        return a;
    };
    runAll(rep, l);
    EXPECT_EQ(rep.rows[0].status, pc::Status::Ok);
    EXPECT_EQ(rep.rows[0].detail, "round 1: used 1.90 CPUs, more than the 1 it was allowed");
}

} // namespace

namespace {

// Times with a little noise, from a fixed seed: a fraction of each run is
// added delay, as on a shared machine.
struct Noise {
    std::mt19937 gen{11};
    double operator()(double ms, double spread)
    {
        std::exponential_distribution<double> added(1 / spread);
        return ms * (1 + added(gen));
    }
};

// The rows of a comparison that is within the target stop taking rounds;
// the budget goes to the one still open.
TEST(Budget, RoundsGoWhereTheUncertaintyIs)
{
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 2}, {"pool-pthread", 1}, {"pool-pthread", 2}},
                              0, 1);
    rep.settings.budgetSeconds = 60;
    ScriptedLauncher l;
    Noise noise;
    l.script = [&](const pc::Row &row, int) {
        // The counters are steady, the pools very noisy.
        bool pools = row.entry->family == pc::Family::Pools;
        return passed(noise(100, pools ? 0.3 : 0.002));
    };
    runAll(rep, l);
    std::map<std::string, int> rounds;
    for (const Call &c : l.calls)
        ++rounds[c.row];
    EXPECT_EQ(rounds["tally-serial"], 1 + rep.settings.minRounds) << "a warm-up, then the least rounds";
    EXPECT_GT(rounds["pool-pthread @2cpu"], 3 * rep.settings.minRounds);
    EXPECT_LE(l.seconds, rep.settings.budgetSeconds);
    ASSERT_EQ(rep.results.comparisons.size(), 2u);
    EXPECT_TRUE(rep.results.comparisons[1].resolved || l.seconds > rep.settings.budgetSeconds - 1)
        << "stopped with budget left and the pools open";
    EXPECT_TRUE(rep.results.comparisons[0].resolved);
    EXPECT_EQ(rep.results.comparisons[0].r.pairs, static_cast<std::size_t>(rep.settings.minRounds));
}

// Neither comparison can be resolved in the budget: the noisier takes the
// most rounds, and the other is not left at its least rounds.
TEST(Budget, NoOpenComparisonIsStarved)
{
    pc::Report rep = reportOf({{"pool-pthread", 1}, {"pool-pthread", 2}, {"pool-winapi", 1}, {"pool-winapi", 2}}, 0, 0);
    rep.settings.budgetSeconds = 20;
    ScriptedLauncher l;
    Noise noise;
    l.script = [&](const pc::Row &row, int) {
        bool posix = row.entry->row == "pool-pthread";
        return passed(noise(100, posix ? 0.8 : 0.3));
    };
    runAll(rep, l);
    std::map<std::string, std::size_t> pairs;
    for (const pc::Comparison &c : rep.results.comparisons)
        if (c.kind == pc::Kind::Scaling)
            pairs[rep.rows[c.row].entry->row] = c.r.pairs;
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_GT(pairs["pool-pthread"], pairs["pool-winapi"]);
    EXPECT_GT(pairs["pool-winapi"], static_cast<std::size_t>(2 * rep.settings.minRounds));
    EXPECT_LE(l.seconds, rep.settings.budgetSeconds);
}

// The claims in-process: the widest and cheapest comparison first, half of
// them a round, none the budget left cannot pay for.
TEST(Budget, TheNextRoundTakesTheBestClaimsThatFit)
{
    pc::Report rep = reportOf({{"pool-pthread", 1}, {"pool-pthread", 2}, {"pool-winapi", 1}, {"pool-winapi", 2}}, 0, 0);
    auto comparison = [](std::size_t row, std::size_t against, double half, std::size_t pairs) {
        pc::Comparison c;
        c.kind = pc::Kind::Scaling;
        c.row = row;
        c.against = against;
        c.r.ratio = 1;
        c.r.low = 1 - half;
        c.r.high = 1 + half;
        c.r.pairs = pairs;
        return c;
    };
    const std::vector<double> seconds = {0.2, 0.1, 0.1, 0.05};
    auto cost = [&](std::size_t i) { return seconds[i]; };
    struct Case {
        double halfPosix, halfWinapi, left;
        std::set<std::size_t> rows;
    } cases[] = {
        {0.30, 0.10, 10, {1, 0}},   // the wider takes the round alone (half of two claims)
        {0.10, 0.30, 10, {3, 2}},
        {0.30, 0.10, 0.1, {}},      // neither pair of rows fits
        {0.30, 0.10, 0.25, {3, 2}}, // the best does not fit: the next that does takes the round
    };
    for (const Case &c : cases) {
        rep.results.comparisons = {comparison(1, 0, c.halfPosix, 6), comparison(3, 2, c.halfWinapi, 6)};
        EXPECT_EQ(pc::nextRoundRows(rep.results.comparisons, rep.settings.roundShare, cost, c.left), c.rows) << c.halfPosix << " " << c.halfWinapi << " " << c.left;
    }
    rep.settings.roundShare = 1;
    rep.results.comparisons = {comparison(1, 0, 0.3, 6), comparison(3, 2, 0.1, 6)};
    EXPECT_EQ(pc::nextRoundRows(rep.results.comparisons, rep.settings.roundShare, cost, 10), (std::set<std::size_t>{0, 1, 2, 3})) << "every open comparison";
    rep.results.comparisons[0].resolved = true;
    EXPECT_EQ(pc::nextRoundRows(rep.results.comparisons, rep.settings.roundShare, cost, 10), (std::set<std::size_t>{2, 3})) << "a resolved one takes no round";
}

TEST(Budget, RunsForceExactlyThatManyRounds)
{
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 2}}, 9, 0);
    rep.settings.budgetSeconds = 0.5; // ignored
    ScriptedLauncher l;
    runAll(rep, l);
    EXPECT_EQ(l.calls.size(), 18u);
    EXPECT_EQ(rep.state.roundsRun, 9);
}

TEST(Budget, StopsWhenEverythingIsResolvedAndKeepsTimeForTheTracedRuns)
{
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 2}}, 0, 1);
    rep.settings.budgetSeconds = 1000;
    rep.rows[1].traceWanted = true;
    ScriptedLauncher l;
    runAll(rep, l);
    EXPECT_EQ(rep.state.roundsRun, rep.settings.minRounds) << "steady rows resolve at the least rounds";
    EXPECT_TRUE(l.calls.back().traced);

    // A budget that holds only a few rounds besides the traced run.
    rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 2}}, 0, 1);
    rep.settings.budgetSeconds = 2;
    rep.rows[1].traceWanted = true;
    ScriptedLauncher tight;
    Noise noise;
    tight.script = [&](const pc::Row &, int) { return passed(noise(100, 0.3)); };
    runAll(rep, tight);
    EXPECT_LE(tight.seconds, 2.0);
    EXPECT_TRUE(tight.calls.back().traced) << "the traced run was squeezed out";
    EXPECT_FALSE(rep.results.comparisons[0].resolved);
}

} // namespace

namespace {

// The line above the table names what made the machine busy, and only that.
TEST(Load, TheBusyLineSaysWhatTookTheCpus)
{
    struct Case {
        std::vector<pc::LoadWindow> rounds;
        std::string why;
    } cases[] = {
        {{{1, 0, 0}, {1, 0, 0}}, ""},
        {{{1, 0, 0}, {3, 40, 1}}, "in round 2 other processes used 40%, steal 1%"},
        {{{1, 0, 12}, {1, 0, 23}, {1, 0, 0}}, "in 2 of 3 rounds the hypervisor took up to 23% of the CPU time (steal)"},
        {{{1, 20, 0}, {1, 60, 9}}, "in 2 of 2 rounds other processes used 20% to 60%, steal up to 9%"},
        // Others at a per cent or two did not make these rounds busy.
        {{{1, 1.2, 6}, {1, 0.4, 3}, {1, 0.9, 7}}, "in 2 of 3 rounds the hypervisor took up to 7% of the CPU time (steal)"},
        {{{1, 0, 0}, {1, 0.8, 6}}, "in round 2 the hypervisor took 6% of the CPU time (steal)"},
    };
    for (const Case &c : cases) {
        pc::Report rep = reportOf({{"tally-serial", 2}});
        rep.state.rounds = c.rounds;
        std::string why;
        EXPECT_EQ(pc::machineBusy(rep, &why), !c.why.empty()) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

} // namespace
