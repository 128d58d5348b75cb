// The why figures of a program whose design is known: the split fixture's
// main thread works alone for 3 shares, then 4 workers do 2, 2, 6 and 2
// (split bound 12/6 = 2.0; serial share 3/15 = 0.2; on 2 CPUs shared
// fairly, 3 + 8 shares: 15/11 = 1.36 times as quick). The runner runs it as a command of its own, alone on
// the machine.
#include "harness.h"
#include "runner_helpers.h"
#include "analysis/why.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace runner;

json runFixture(const std::string &cpus, const std::string &file)
{
    harness::RunResult r = compare({"--command", std::string("split=") + SPLIT_FIXTURE + " 10 3", "--format",
                                    "split=timing-only", "--only", "split", "--cpus", cpus, "--runs", "6", "--warmup",
                                    "1", "--quiet", "--no-html", "--json", file},
                                   200);
    EXPECT_EQ(r.exitStatus, 0) << harness::describe(r);
    return readJson(file);
}

const json &rowAt(const json &doc, int cpus)
{
    for (const json &r : doc["results"])
        if (r["row"] == "split" && r["cpus"] == cpus)
            return r;
    static const json none;
    ADD_FAILURE() << "no row at " << cpus << " CPUs";
    return none;
}

TEST(WhyFixture, SplitAndSerialPartMatchTheDesign)
{
    json doc = runFixture("1", tempFile("why-one.json"));
    const json &row = rowAt(doc, 1);
    if (row["why"].is_null())
        GTEST_SKIP() << "no trace: " << row["trace_note"];
    const json &why = row["why"];
    // One traced run: on a shared host the CPU time of a fixed piece of
    // work varies by a tenth or more (a 20 ms share once took 28 ms), so
    // the design is checked within a fifth; a lost or doubled main thread
    // (0 or 0.33) is still far outside.
    EXPECT_NEAR(why["split_bound"].get<double>(), 2.0, 0.3) << why.dump();
    EXPECT_NEAR(why["traced_serial_share"].get<double>(), 0.2, 0.04) << why.dump();
    EXPECT_EQ(why["worker_cpu_ms"].size(), 4u);
    // A command traced at one CPU count: its uneven shares may be the
    // scheduler's slicing, so no split is claimed, and the projection takes
    // the work as even: from 4 CPUs on, the serial part plus a quarter of
    // the workers' work, 15/6. From one traced run it has no interval.
    EXPECT_EQ(why["split_claimed"], false);
    EXPECT_NE(why["line"].get<std::string>().find("not its split"), std::string::npos) << why.dump();
    for (const json &p : why["projected"]) {
        EXPECT_EQ(p["projection"], true);
        EXPECT_NEAR(p["speedup"].get<double>(), 15.0 / 6, 0.15) << p.dump();
        EXPECT_NE(p["limit"], "split");
        EXPECT_TRUE(p["low"].is_null()) << p.dump();
    }
}

// A projection from one CPU's figures alone agrees with what two CPUs
// measure.
TEST(WhyFixture, TheProjectionToTwoCpusAgreesWithTheMeasurement)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "one CPU";
    json doc = runFixture("1,2", tempFile("why-two.json"));
    if (doc["load"]["busy"] == true)
        GTEST_SKIP() << "the machine was busy: " << doc["load"]["why"].get<std::string>();
    const json &why = rowAt(doc, 1)["why"];
    if (why.is_null())
        GTEST_SKIP() << "no trace";
    double e = why["traced_serial_share"].get<double>();
    std::vector<double> works = why["worker_cpu_ms"].get<std::vector<double>>();
    pc::Why::Projection two = pc::project(2, 4, why["split_bound"].get<double>(), e, e, e,
                                          pc::sharedSpeedup(works, why["main_cpu_ms"].get<double>(), 2));
    const json *scaling = nullptr;
    for (const json &c : doc["comparisons"])
        if (c["kind"] == "scaling")
            scaling = &c;
    ASSERT_NE(scaling, nullptr);
    // Four workers on two CPUs share them fairly: the long worker runs at
    // half speed until the short ones end, 3 + 8 shares in all: 15/11.
    EXPECT_NEAR(two.speedup, 15.0 / 11, 0.08);
    EXPECT_GE(two.speedup, (*scaling)["low"].get<double>() * 0.97) << scaling->dump();
    EXPECT_LE(two.speedup, (*scaling)["high"].get<double>() * 1.03) << scaling->dump();
    // Karp-Flatt from the measured scaling: 15/11 on 2 CPUs is a serial
    // fraction of 7/15, the serial part and the waiting of the long worker.
    EXPECT_NEAR(why["serial_fraction"].get<double>(), 7.0 / 15, 0.1) << why.dump();
}

} // namespace
