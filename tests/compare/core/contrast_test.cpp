// Why the two rows of a comparison differ, on canned rows: a speed-up split
// into work and scaling, and the figures named as different only beyond
// their noise.
#include "analysis/contrast.h"
#include "names.h"
#include "report/export.h"
#include "scripted.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace {

using namespace pctest;
using nlohmann::json;

// tally-serial against tally-pthread at 1 and 2 CPUs, each row taking its
// time within 0.6% from run to run.
pc::Report splitReport(double serialMs, double oneMs, double twoMs, bool withOne = true)
{
    // The pthread row at 1 CPU is what lets the speed-up be split into work and scaling; withOne =
    // false leaves it out, so the test can check the note that says the split is missing.
    std::vector<std::pair<std::string, int>> rows = {{"tally-serial", 2}, {"tally-pthread", 2}};
    if (withOne)
        rows.push_back({"tally-pthread", 1});
    // Each of the rows is run 8 times, so every comparison rests on 8 paired rounds.
    pc::Report rep = reportOf(rows, 8, 0);
    ScriptedLauncher l;
    // k counts every launch across all rows, so the factor below cycles 1, 1.003, 1.006; a 100 ms
    // row reads 100, 100.3 or 100.6 ms, a spread within the 0.6% the comment above promises.
    int k = 0;
    l.script = [&](const pc::Row &row, int) {
        // The serial row takes serialMs; of the pthread rows, the 1-CPU row takes oneMs and the
        // 2-CPU row takes twoMs.
        double ms = row.entry->row == "tally-serial" ? serialMs : row.cpus == 1 ? oneMs : twoMs;
        return passed(ms * (1 + 0.003 * (k++ % 3)));
    };
    runAll(rep, l);
    return rep;
}

// Returns the first speed-up comparison. It throws rather than returning a reference to nothing,
// so a report without one fails the test.
const pc::Comparison &speedupOf(const pc::Report &rep)
{
    for (const pc::Comparison &c : rep.results.comparisons)
        if (c.kind == pc::Kind::Speedup)
            return c;
    throw std::logic_error("no speed-up");
}

TEST(Contrast, ASpeedUpIsItsWorkRatioTimesItsScaling)
{
    struct Case {
        const char *what;
        double serial, one, two;
        double work, scaling;
        std::string words;
    } cases[] = {
        {"slower than serial at 1 CPU, and it scales", 100, 230, 121, 100.0 / 230, 230.0 / 121,
         "it does 2.30x the work of the serial program at 1 CPU, and scales 1.90x on 2 CPUs (95% intervals"},
        {"quicker than serial at 1 CPU, and it does not scale", 100, 80, 80, 1.25, 1,
         "it does 0.80x the work of the serial program at 1 CPU, and scales 1.00x on 2 CPUs (95% intervals"},
    };
    for (const Case &c : cases) {
        pc::Report rep = splitReport(c.serial, c.one, c.two);
        const pc::Comparison &s = speedupOf(rep);
        // On failure, splitNote is printed because it says why the split was not made.
        ASSERT_TRUE(s.workRatio && s.scalingRatio) << c.what << ": " << s.splitNote;
        // A 2% tolerance absorbs the 0.6% jitter from splitReport, compounded over the ratios.
        EXPECT_NEAR(s.workRatio->ratio, c.work, 0.02 * c.work) << c.what;
        EXPECT_NEAR(s.scalingRatio->ratio, c.scaling, 0.02 * c.scaling) << c.what;
        // The split must multiply back to the measured speed-up within 1%, whatever each part
        // comes to.
        EXPECT_NEAR(s.workRatio->ratio * s.scalingRatio->ratio, s.r.ratio, 0.01 * s.r.ratio) << c.what;
        ASSERT_TRUE(s.workRatio->low && s.scalingRatio->low) << c.what;
        EXPECT_LT(*s.workRatio->low, s.workRatio->ratio) << c.what;
        EXPECT_GT(*s.scalingRatio->high, s.scalingRatio->ratio) << c.what;
        // rfind(words, 0) == 0 checks that the sentence starts with the expected words. The
        // interval figures that follow are left unchecked.
        EXPECT_EQ(s.contrast.rfind(c.words, 0), 0u) << c.what << ": " << s.contrast;

        json doc = json::parse(pc::formatJson(rep));
        const json &j = doc["comparisons"][0];
        ASSERT_EQ(j["kind"], "speedup");
        // The JSON copy of the figures must keep the same product rule as the in-memory
        // comparison.
        EXPECT_NEAR(j["work_ratio"].get<double>() * j["scaling_ratio"].get<double>(), j["ratio"].get<double>(),
                    0.01 * j["ratio"].get<double>())
            << c.what;
        EXPECT_NE(pc::formatTable(rep).find("speedup tally-pthread @2cpu against tally-serial: " + c.words),
                  std::string::npos)
            << c.what;
    }
}

// A machine whose speed changes from round to round, and rows that vary
// on their own: the split is made of the rounds all three rows ran, so that
// work x scaling is exactly the speed-up of those rounds, whatever the noise.
TEST(Contrast, OnANoisyMachineTheSplitStillMultipliesToTheSpeedUpOfItsRounds)
{
    std::vector<std::pair<std::string, int>> rows = {{"tally-serial", 2}, {"tally-pthread", 2}, {"tally-pthread", 1}};
    pc::Report rep = reportOf(rows, 9, 0);
    ScriptedLauncher l;
    int k = 0;
    l.script = [&](const pc::Row &row, int round) {
        double base = row.entry->row == "tally-serial" ? 100 : row.cpus == 1 ? 180 : 110;
        // The machine factor depends only on the round (1, 1.25, 1.5), so it slows every row in a
        // round alike. The own factor follows the launch count: (k*7)%5 runs 0, 2, 4, 1, 3, giving
        // 1, 1.14, 1.28, 1.07, 1.21.
        double machine = 1 + 0.25 * (round % 3), own = 1 + 0.07 * ((k++ * 7) % 5);
        return passed(base * machine * own);
    };
    runAll(rep, l);
    const pc::Comparison &s = speedupOf(rep);
    ASSERT_TRUE(s.workRatio && s.scalingRatio) << s.splitNote;
    // These maps hold each round's own time for the serial row and the 2-CPU pthread row, keyed by
    // round number.
    std::map<int, double> serial, two;
    // The serial row also runs at 2 CPUs. The first branch catches it, so two holds only the
    // pthread row at 2 CPUs.
    for (const pc::Row &u : rep.rows)
        for (const pc::Run &r : u.runs)
            if (pc::timedSuccess(r) && u.entry->row == "tally-serial")
                serial[r.round] = *r.ownMs;
            else if (pc::timedSuccess(r) && u.cpus == 2)
                two[r.round] = *r.ownMs;
    // The expected speed-up is the geometric mean of the per-round serial/two ratios. two.at
    // throws if a serial round has no 2-CPU run.
    double logs = 0;
    for (const auto &kv : serial)
        logs += std::log(kv.second / two.at(kv.first));
    EXPECT_EQ(s.splitRounds, serial.size());
    // The 1e-9 tolerance demands an exact match. The split's rounds are paired, so the noise
    // cancels out of the product.
    EXPECT_NEAR(s.workRatio->ratio * s.scalingRatio->ratio, std::exp(logs / static_cast<double>(serial.size())), 1e-9);
    EXPECT_NE(s.contrast.find(fmt::format("over the {} rounds all three rows ran", serial.size())), std::string::npos)
        << s.contrast;
}

TEST(Contrast, ASpeedUpWithNoOneCpuRowSaysSo)
{
    // oneMs is 0 but is never used, because no 1-CPU row is run.
    pc::Report rep = splitReport(100, 0, 50, false);
    const pc::Comparison &s = speedupOf(rep);
    EXPECT_FALSE(s.workRatio);
    EXPECT_EQ(s.splitNote, "tally-pthread has no 1-CPU row: its speed-up is not split into work and scaling");
    // The contrast sentence must open with the note itself.
    EXPECT_EQ(s.contrast.rfind(s.splitNote, 0), 0u) << s.contrast;
    json doc = json::parse(pc::formatJson(rep));
    EXPECT_TRUE(doc["comparisons"][0]["work_ratio"].is_null());
}

// A row of timed runs: CPU times as given, a CPU each, switches as given.
pc::Row cannedRow(const std::vector<double> &cpuMs, const std::vector<long> &switches, double cpusUsed = 1)
{
    // Each run has userMs as its CPU time and wallMs = cpu / cpusUsed; with 1.7 CPUs used, a 340
    // ms CPU time gives 200 ms of wall time.
    pc::Row u;
    u.entry = pc::findEntry("tally-pthread");
    u.status = pc::Status::Ok;
    for (std::size_t i = 0; i < cpuMs.size(); ++i) {
        pc::Run r;
        r.round = static_cast<int>(i) + 1;
        r.outcome = pc::Outcome::Pass;
        r.userMs = cpuMs[i];
        r.wallMs = cpuMs[i] / cpusUsed;
        // The switches list repeats over the runs: {13, 15, 14} over four runs gives 13, 15, 14,
        // 13.
        r.voluntarySwitches = switches[i % switches.size()];
        u.runs.push_back(r);
    }
    return u;
}

// The names come out in the order differencesOf put them, so the tests also check the order.
std::vector<std::string> figuresNamed(const std::vector<pc::Difference> &list)
{
    std::vector<std::string> v;
    for (const pc::Difference &d : list)
        v.push_back(pc::nameOf(d.figure));
    return v;
}

TEST(Contrast, AFigureIsNamedOnlyBeyondItsNoise)
{
    struct Case {
        const char *what;
        std::vector<double> row, against;
        bool named;
    } cases[] = {
        {"30% apart, runs tight", {130, 131, 129, 130}, {100, 101, 99, 100}, true},
        {"30% apart, runs spread wider than the gap", {130, 100, 160, 130}, {100, 70, 130, 100}, false},
        {"5% apart, runs identical", {105, 105, 105}, {100, 100, 100}, false},
    };
    for (const Case &c : cases) {
        // Both rows have 5 switches per run, so CPU time is the only figure that can differ.
        std::vector<pc::Difference> d = pc::differencesOf(cannedRow(c.row, {5}), cannedRow(c.against, {5}));
        EXPECT_EQ(figuresNamed(d), c.named ? std::vector<std::string>{"CPU time"} : std::vector<std::string>{})
            << c.what;
    }
}

// The squarestep twins' figures: switches and CPUs used apart, lock wait
// twice the other's, the rest within noise; the furthest first, with both
// values.
TEST(Contrast, TheDifferencesAreTheFiguresFurthestBeyondTheirNoise)
{
    // The CPU times overlap, while switches (about 1085 against 14) and CPUs used (1.7 against
    // 1.0) are far apart.
    pc::Row two = cannedRow({340, 336, 344, 338}, {1040, 1130, 1085}, 1.7);
    pc::Row one = cannedRow({338, 342, 336, 340}, {13, 15, 14}, 1.0);
    pc::Trace a, b;
    // Equal thread starts keep that figure out of the list.
    a.threadStarts = b.threadStarts = 32;
    a.lockWaitMs = 188;
    b.lockWaitMs = 91;
    a.contended = 37; // 1.16x the other's: within a single trace's noise
    b.contended = 32;
    b.lockHoldWritingMs = 0.5; // 0.5 ms apart: too little to name
    two.trace = a;
    one.trace = b;
    std::vector<pc::Difference> d = pc::differencesOf(two, one);
    EXPECT_EQ(figuresNamed(d), (std::vector<std::string>{"voluntary switches", "CPUs used", "lock wait"}));
    ASSERT_EQ(d.size(), 3u);
    // rowValue comes from the first argument to differencesOf (two) and againstValue from the
    // second (one).
    EXPECT_DOUBLE_EQ(d[2].rowValue, 188);
    EXPECT_DOUBLE_EQ(d[2].againstValue, 91);
    // The list is sorted with the furthest beyond its noise first.
    for (std::size_t i = 1; i < d.size(); ++i)
        EXPECT_GE(d[i - 1].beyond, d[i].beyond);

    // Once one row loses its trace, lock wait drops out, while the untraced figures stay.
    one.trace.reset();
    EXPECT_EQ(figuresNamed(pc::differencesOf(two, one)), (std::vector<std::string>{"voluntary switches", "CPUs used"}))
        << "a traced figure counts only where both rows have a trace";
}

} // namespace
