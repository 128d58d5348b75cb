// A round's load is part of its measurement: comparisons made of busy
// rounds are disturbed, quiet rounds are used where there are enough, one
// paired round is no test, and a comparison that rests on busy rounds
// alone never lets the schedule stop its rows.
#include "analysis/analysis.h"
#include "names.h"
#include "report/export.h"
#include "scripted.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using namespace pctest;
using nlohmann::json;

const pc::LoadWindow kQuiet = {0.5, 2, 0};
const pc::LoadWindow kBusy = {2.5, 45, 0};
const pc::LoadWindow kSteal = {1, 1, 20};

// tally-pthread at 1 and 2 CPUs; round r (from 1, no warm-up) takes the
// time ms(cpus, r) and has the load busy(r) gives.
struct Canned {
    std::function<double(int cpus, int round)> ms;
    std::function<pc::LoadWindow(int round)> load;
};

pc::Report runCanned(const Canned &c, int runs, double budget = 115)
{
    pc::Report rep = reportOf({{"tally-pthread", 1}, {"tally-pthread", 2}}, runs, 0);
    rep.settings.budgetSeconds = budget;
    ScriptedLauncher l;
    // Rounds counted per row: each run of a row is its next round.
    l.script = [&](const pc::Row &u, int) { return passed(c.ms(u.cpus, static_cast<int>(u.runs.size()) + 1)); };
    l.load = [&](const pc::Row &u, int) { return c.load(static_cast<int>(u.runs.size()) + 1); };
    runAll(rep, l);
    return rep;
}

const pc::Comparison &scaling(const pc::Report &rep)
{
    for (const pc::Comparison &c : rep.results.comparisons)
        if (c.kind == pc::Kind::Scaling)
            return c;
    throw std::runtime_error("no scaling comparison");
}

// A little noise so that the intervals are not of zero width.
double jitter(int round)
{
    return 1 + 0.004 * ((round * 7) % 5 - 2);
}

// Every round busy: whichever way the load moved the ratio (1.9x or 1.1x
// where the quiet machine gives 1.5x, both within what 2 CPUs allow), the
// comparison is disturbed, not a finding, and not resolved.
TEST(Disturbed, AllRoundsBusyMakeTheComparisonDisturbedWhicheverWayTheRatioMoved)
{
    for (double busyRatio : {1.9, 1.1}) {
        for (pc::LoadWindow load : {kBusy, kSteal}) {
            Canned c{[&](int cpus, int r) { return (cpus == 1 ? 150 : 150 / busyRatio) * jitter(r); },
                     [&](int) { return load; }};
            pc::Report rep = runCanned(c, 8);
            const pc::Comparison &s = scaling(rep);
            EXPECT_TRUE(s.disturbed) << busyRatio;
            EXPECT_FALSE(s.resolved);
            EXPECT_FALSE(s.different) << "the load is no finding";
            EXPECT_EQ(s.disturbedRounds, 8u);
            EXPECT_EQ(s.roundsLeftOut, 0u);
            EXPECT_EQ(pc::verdictOf(s), pc::Verdict::Disturbed);
            EXPECT_EQ(pc::verdictText(s).rfind("? ", 0), 0u) << pc::verdictText(s);
            // However narrow, it is open because it is disturbed, not for want of rounds.
            std::string precision = pc::precisionText(rep, s);
            EXPECT_EQ(precision.find("few rounds"), std::string::npos) << precision;
            if (s.r.halfWidth() && *s.r.halfWidth() <= rep.settings.precision) {
                EXPECT_NE(precision.find("(disturbed)"), std::string::npos) << precision;
            }
            json doc = json::parse(pc::formatJson(rep));
            for (const json &j : doc["comparisons"])
                if (j["kind"] == "scaling") {
                    EXPECT_EQ(j["verdict"], "disturbed");
                    EXPECT_EQ(j["disturbed"], true);
                }
            EXPECT_NE(pc::formatHtml(rep).find("disturbed: 8 of 8 rounds ran on a busy machine"), std::string::npos);
        }
    }
}

// Busy rounds among quiet ones: the comparison is made of the quiet rounds
// alone and says how many it left out; the busy rounds' wild ratios do not
// move it.
TEST(Disturbed, QuietRoundsMakeTheComparisonAndTheBusyOnesAreLeftOut)
{
    auto busyRound = [](int r) { return r % 3 == 0; };
    Canned c{[&](int cpus, int r) {
                 if (cpus == 1)
                     return 150 * jitter(r);
                 return (busyRound(r) ? 150 / 0.8 : 100) * jitter(r + 1);
             },
             [&](int r) { return busyRound(r) ? kBusy : kQuiet; }};
    pc::Report rep = runCanned(c, 12);
    const pc::Comparison &s = scaling(rep);
    EXPECT_FALSE(s.disturbed);
    EXPECT_EQ(s.roundsLeftOut, 4u);
    EXPECT_EQ(s.r.pairs, 8u);
    EXPECT_NEAR(s.r.ratio, 1.5, 0.02);
    EXPECT_TRUE(s.different);
    EXPECT_EQ(pc::verdictOf(s), pc::Verdict::Different);
    json doc = json::parse(pc::formatJson(rep));
    for (const json &j : doc["comparisons"])
        if (j["kind"] == "scaling") {
            EXPECT_EQ(j["rounds_left_out"], 4);
            EXPECT_EQ(j["verdict"], "different");
        }
    EXPECT_NE(pc::formatTable(rep).find("4 busy round(s) left out"), std::string::npos);

    // One quiet round is not enough for an interval: disturbed.
    Canned few{c.ms, [](int r) { return r == 2 ? kQuiet : kBusy; }};
    rep = runCanned(few, 6);
    EXPECT_TRUE(scaling(rep).disturbed);
    EXPECT_EQ(scaling(rep).disturbedRounds, 5u);
}

// One paired round: a figure, but no interval and no test, never "≈".
TEST(Disturbed, OneRoundIsUntested)
{
    Canned c{[](int cpus, int) { return cpus == 1 ? 150.0 : 149.0; }, [](int) { return kQuiet; }};
    pc::Report rep = runCanned(c, 1);
    for (const pc::Comparison &s : rep.results.comparisons) {
        EXPECT_TRUE(s.untested);
        EXPECT_FALSE(s.r.low);
        EXPECT_FALSE(s.resolved);
        EXPECT_FALSE(s.different);
        EXPECT_EQ(pc::verdictOf(s), pc::Verdict::Untested);
        EXPECT_EQ(pc::verdictText(s).find("≈"), std::string::npos) << pc::verdictText(s);
    }
    json doc = json::parse(pc::formatJson(rep));
    ASSERT_FALSE(doc["comparisons"].empty());
    EXPECT_EQ(doc["comparisons"][0]["verdict"], "untested");
    EXPECT_TRUE(doc["comparisons"][0]["low"].is_null());
}

// A steady comparison stops at the least rounds on a quiet machine; made
// of busy rounds only it is never resolved, and its rows run on while the
// budget lasts.
TEST(Disturbed, BusyRoundsNeverStopARowEarly)
{
    auto ms = [](int cpus, int r) { return (cpus == 1 ? 150 : 100) * jitter(r); };
    pc::Report quiet = runCanned({ms, [](int) { return kQuiet; }}, 0, 20);
    EXPECT_EQ(quiet.state.roundsRun, quiet.settings.minRounds);
    EXPECT_TRUE(scaling(quiet).resolved);
    pc::Report busy = runCanned({ms, [](int) { return kBusy; }}, 0, 20);
    EXPECT_GT(busy.state.roundsRun, 3 * busy.settings.minRounds);
    EXPECT_FALSE(scaling(busy).resolved);
    EXPECT_TRUE(scaling(busy).disturbed);
    // The rounds quiet again: the quiet ones make it, and it resolves.
    pc::Report mixed = runCanned({ms, [](int r) { return r <= 6 ? kBusy : kQuiet; }}, 0, 60);
    EXPECT_TRUE(scaling(mixed).resolved);
    EXPECT_EQ(scaling(mixed).roundsLeftOut, 6u);
    EXPECT_EQ(mixed.state.roundsRun, 6 + mixed.settings.minRounds);
}

} // namespace

namespace {

// A trace of tally-pthread at 1 CPU: four workers, one doing three times
// the others' work, the main thread mostly waiting.
pc::Trace unevenTrace()
{
    pc::Trace t;
    t.threadStarts = 4;
    t.mainCpuMs = 10;
    t.mainAloneCpuMs = 8;
    for (int i = 0; i < 4; ++i)
        t.threads.push_back({i, i, i == 2 ? 300.0 : 100.0});
    return t;
}

const pc::Why &whyOf(pc::Report &rep, const pc::Trace &t)
{
    rep.rows[0].trace = t; // tally-pthread at 1 CPU
    pc::analyse(rep);
    const std::optional<pc::Why> &w = rep.figures(rep.rows[0]).why;
    if (!w)
        throw std::runtime_error("no why");
    return *w;
}

// A row whose scaling comparison is disturbed or untested gets no serial
// fraction and no projection, and its line blames the load (or the lack
// of a test), not the program.
TEST(WhyLoad, ADisturbedOrUntestedScalingExplainsNothing)
{
    auto ms = [](int cpus, int r) { return (cpus == 1 ? 150 : 120) * jitter(r); };
    pc::Report busy = runCanned({ms, [](int) { return kBusy; }}, 8);
    const pc::Why &w = whyOf(busy, unevenTrace());
    EXPECT_TRUE(w.disturbed);
    EXPECT_FALSE(w.serialFraction);
    EXPECT_TRUE(w.projected.empty());
    EXPECT_NE(w.line.find("the machine's load is the likelier cause"), std::string::npos) << w.line;
    json doc = json::parse(pc::formatJson(busy));
    EXPECT_EQ(doc["results"][0]["why"]["disturbed"], true);
    EXPECT_TRUE(doc["results"][0]["why"]["serial_fraction"].is_null());

    pc::Report one = runCanned({ms, [](int) { return kQuiet; }}, 1);
    const pc::Why &u = whyOf(one, unevenTrace());
    EXPECT_TRUE(u.untested);
    EXPECT_FALSE(u.serialFraction);
    EXPECT_TRUE(u.projected.empty());
    EXPECT_NE(u.line.find("no test"), std::string::npos) << u.line;
}

// Workers that take their work from a shared cursor (tally-pthread) make
// no split claim from their shares at one CPU; a program of fixed blocks
// does. A projection bounded by sharing never falls below the speed-up
// measured at fewer CPUs.
TEST(WhyLoad, ASplitIsClaimedOnlyWhereItIsTheDesigns)
{
    auto ms = [](int cpus, int r) { return (cpus == 1 ? 150 : 79) * jitter(r); };
    pc::Report cursor = runCanned({ms, [](int) { return kQuiet; }}, 8);
    const pc::Why &w = whyOf(cursor, unevenTrace());
    EXPECT_FALSE(w.splitClaimed);
    EXPECT_EQ(w.line.find("the split bounds it"), std::string::npos) << w.line;
    EXPECT_NE(w.line.find("not its split"), std::string::npos) << w.line;
    ASSERT_EQ(w.projected.size(), 3u);
    for (const pc::Why::Projection &p : w.projected) {
        EXPECT_NE(p.limit, pc::Limit::Split);
        EXPECT_GE(p.speedup, 150.0 / 79 * 0.99) << p.cpus << " CPUs below the speed-up measured at 2";
        EXPECT_TRUE(p.interval);
    }

    pc::Report blocks = reportOf({{"blocks-pthread", 1}, {"blocks-pthread", 2}}, 8, 0);
    ScriptedLauncher l;
    l.script = [&](const pc::Row &u, int) { return passed(ms(u.cpus, static_cast<int>(u.runs.size()) + 1)); };
    runAll(blocks, l);
    const pc::Why &b = whyOf(blocks, unevenTrace());
    EXPECT_TRUE(b.splitClaimed);
    EXPECT_NE(b.line.find("the split bounds it"), std::string::npos) << b.line;
    for (const pc::Why::Projection &p : b.projected)
        EXPECT_GE(p.speedup, 150.0 / 79 * 0.99) << p.cpus;
}

} // namespace
