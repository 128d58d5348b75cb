// The checks apart from timing, in-process: which bounds each kind of row
// is checked at, and, with a scripted launcher, the runs they take, what a
// wrong one does to its row, and how much each row says was checked.
#include "analysis/analysis.h"
#include "suite/edges.h"
#include "scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace pctest;
using Bounds = std::vector<int64_t>;

pc::Entry command(pc::Format format)
{
    pc::Entry e{"mine", "/bin/true", pc::Family::Commands, pc::Feed::Argument, format, 1000000, true, "", ""};
    e.isCommand = true;
    return e;
}

TEST(EdgeBounds, EachKindOfRowIsCheckedWhereItsBoundIsAnInputAndItsResultAResult)
{
    const Bounds small = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 30, 31, 32, 96, 97, 98, 1008, 1009, 1010};
    struct Case {
        pc::Entry entry;
        int64_t n;
        Bounds edges;
        int64_t near;
    } cases[] = {
        {*pc::findEntry("squarestep-serial"), 2200000, small, 2199979},                 // a listing
        {*pc::findEntry("blocks-pthread"), 42000, small, 41999},                        // a listing on standard input
        {*pc::findEntry("tally-pthread"), 13, {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13}, 0}, // a count at a prime bound
        {*pc::findEntry("find_primes_multi_naive"), 100, {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 30, 31, 32, 96, 97, 98}, 0},
        {*pc::findEntry("pool-pthread"), 270000, {}, 0},   // timing only
        {*pc::findEntry("stride-prompt"), 1450000, {}, 0}, // timing only
        {*pc::findEntry("stride-pthread"), 10000000, {}, 0}, // a bound of its own
        {command(pc::Format::CommandListing), 1000000, small, 999983},
        {command(pc::Format::CommandCount), 1000, {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 30, 31, 32, 96, 97, 98}, 997},
        {command(pc::Format::CommandTiming), 1000000, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.row + " N=" + std::to_string(c.n));
        EXPECT_EQ(pc::edgeBounds(c.entry, c.n), c.edges);
        EXPECT_EQ(pc::nearBound(c.entry, c.n), c.near);
        EXPECT_EQ(pc::checkedElsewhere(c.entry), !c.edges.empty());
    }
}

// Every bound tried is one the program accepts and does its documented work
// at: from 2 (the pools, timing only, from 3).
TEST(EdgeBounds, NoneBelowWhatEachProgramAccepts)
{
    for (const pc::Entry &e : pc::catalog()) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(pc::acceptedMin(e), e.family == pc::Family::Pools ? 3 : 2);
        EXPECT_GE(pc::acceptedMin(e), pc::minN(e.family));
        Bounds edges = pc::edgeBounds(e, e.defaultN);
        if (!edges.empty()) {
            EXPECT_EQ(edges.front(), pc::acceptedMin(e));
            EXPECT_LE(edges.back(), e.defaultN);
        }
        EXPECT_LE(pc::verifyBound(e, e.defaultN), e.defaultN);
        EXPECT_GE(pc::verifyBound(e, e.defaultN), pc::acceptedMin(e));
    }
    EXPECT_EQ(pc::edgeBounds(*pc::findEntry("squarestep-serial"), 2), Bounds{2});
    EXPECT_EQ(pc::verifyBound(*pc::findEntry("squarestep-pthread"), 2200000), 137491) << "a prime near N/16";
}

TEST(VerifyRuns, ManyAtTheMostCpusFewerBelowNoneForASerialOrUncheckedRow)
{
    const pc::Entry &threaded = *pc::findEntry("tally-pthread");
    EXPECT_EQ(pc::verifyRunsOf(threaded, 2, 2, 32), 32);
    EXPECT_EQ(pc::verifyRunsOf(threaded, 1, 2, 32), 8);
    EXPECT_EQ(pc::verifyRunsOf(threaded, 1, 2, 1), 1);
    EXPECT_EQ(pc::verifyRunsOf(threaded, 2, 2, 0), 0) << "--verify-runs 0";
    EXPECT_EQ(pc::verifyRunsOf(*pc::findEntry("tally-serial"), 2, 2, 32), 0);
    EXPECT_EQ(pc::verifyRunsOf(*pc::findEntry("pool-pthread"), 2, 2, 32), 0);
    EXPECT_EQ(pc::verifyRunsOf(*pc::findEntry("stride-pthread"), 2, 2, 32), 0);
}

pc::Report checkedReport()
{
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 1}, {"tally-pthread", 2}, {"pool-pthread", 2}},
                              2, 1);
    rep.settings.edgeBounds = true;
    rep.settings.verifyRuns = 8;
    return rep;
}

// The runs of each row at each bound, and what each row says was checked.
TEST(Checks, EachRowRunsAtItsBoundsBeforeTheRoundsAndCountsWhatWasChecked)
{
    pc::Report rep = checkedReport();
    rep.rows[2].traceWanted = true;
    ScriptedLauncher l;
    runAll(rep, l);
    const std::size_t edges = pc::edgeBounds(*rep.rows[0].entry, 900000).size();
    std::map<std::string, std::map<int64_t, int>> runs; // row, bound: runs
    std::size_t firstRound = 0;
    for (std::size_t k = 0; k < l.calls.size(); ++k) {
        ++runs[l.calls[k].row][l.calls[k].n];
        if (firstRound == 0 && k >= 3 && (l.calls[k].n == 900000 || l.calls[k].n == 270000))
            firstRound = k;
    }
    EXPECT_EQ(firstRound, 3 + 3 * (edges + 1) + 8 + 2) << "the checks come after the warm-ups, before the rounds";
    for (const char *row : {"tally-serial", "tally-pthread @1cpu", "tally-pthread @2cpu"}) {
        SCOPED_TRACE(row);
        for (int64_t b : pc::edgeBounds(*rep.rows[0].entry, 900000))
            EXPECT_EQ(runs[row][b], 1) << b;
        EXPECT_EQ(runs[row][899981], 1) << "the prime near the bound";
    }
    EXPECT_EQ(runs["tally-pthread @2cpu"][56249], 8) << "the verification runs at N/16";
    EXPECT_EQ(runs["tally-pthread @1cpu"][56249], 2);
    EXPECT_EQ(runs["tally-serial"].count(56249), 0u);
    EXPECT_EQ(runs["pool-pthread @2cpu"].size(), 1u) << "timing only: at its bound alone";

    // Warm-up (where it had one), rounds, traced run, edges, near, verification.
    const int expected[] = {1 + 2 + static_cast<int>(edges) + 1, 2 + static_cast<int>(edges) + 1 + 2,
                            1 + 2 + 1 + static_cast<int>(edges) + 1 + 8, 0};
    for (std::size_t i = 0; i < rep.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rep.rows[i].verified.runs, expected[i]);
        EXPECT_EQ(rep.rows[i].verified.wrong, 0);
        EXPECT_EQ(rep.rows[i].status, i == 3 ? pc::Status::TimingOnly : pc::Status::Ok);
    }
    EXPECT_EQ(rep.rows[2].verified.bounds.size(), edges + 3);
    EXPECT_EQ(pc::verifiedText(rep.rows[2]),
              "verified in " + std::to_string(expected[2]) + " runs at " + std::to_string(edges + 3) + " bounds");
    EXPECT_EQ(pc::verifiedText(rep.rows[3]), "");
}

// A race that shows in one verification run, and a fault at an edge bound:
// each fails its row with the run and bound named, and the row is still
// timed. A row that cannot run at an edge runs no more.
TEST(Checks, AWrongRunFailsItsRowNamingRunAndBound)
{
    pc::Report rep = checkedReport();
    ScriptedLauncher l;
    std::map<std::string, int> verifyRun;
    l.script = [&](const pc::Row &row, int) {
        pc::Attempt a = passed(100);
        std::string name = pc::rowName(rep.settings, row);
        if (name == "tally-pthread @2cpu" && row.n == 56249 && ++verifyRun[name] == 5)
            a.judged = {pc::Outcome::Fail, "count 5000, expected 5712", 100.0};
        if (name == "tally-serial" && row.n == 7)
            a.judged = {pc::Outcome::Fail, "count 3, expected 4", 100.0};
        if (name == "tally-pthread @1cpu" && row.n == 2)
            a.judged = {pc::Outcome::Error, "exit status 1", {}};
        return a;
    };
    runAll(rep, l);
    const pc::Row &serial = rep.rows[0], &one = rep.rows[1], &two = rep.rows[2];
    EXPECT_EQ(serial.status, pc::Status::Fail);
    EXPECT_EQ(serial.detail, "the edge-bound run at N=7: count 3, expected 4");
    EXPECT_EQ(two.status, pc::Status::Fail);
    EXPECT_EQ(two.detail, "verification run 5 at N=56249: count 5000, expected 5712");
    EXPECT_EQ(verifyRun["tally-pthread @2cpu"], 8) << "the other verification runs still count";
    EXPECT_EQ(pc::verifiedText(two).rfind("1 of " + std::to_string(two.verified.runs) +
                                              " runs wrong (the first: verification run 5 at N=56249)", 0),
              0u)
        << pc::verifiedText(two);
    EXPECT_NE(pc::verifiedText(two).find("its figures are from a failing program"), std::string::npos);
    EXPECT_EQ(rep.figures(two).wall.n, 2u);
    EXPECT_EQ(one.status, pc::Status::Error);
    EXPECT_EQ(one.detail, "the edge-bound run at N=2: exit status 1");
    EXPECT_EQ(one.verified.runs, 0) << "it ran once, and its output was not checked";
    EXPECT_EQ(l.calls.size() - static_cast<std::size_t>(std::count_if(l.calls.begin(), l.calls.end(), [](const Call &c) {
                                  return c.row != "tally-pthread @1cpu";
                              })),
              1u)
        << "and it ran no more";
    EXPECT_EQ(pc::resultStatus(rep), 1);
}

} // namespace
