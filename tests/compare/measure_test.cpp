// What the runner measures of a program that keeps two threads busy: the
// CPUs it uses, how it scales from one CPU to two, and its lock traffic.
// These tests run alone (RUN_SERIAL), since they measure the machine.
#include "harness.h"
#include "runner_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace runner;

json runBurner(const std::vector<std::string> &extra, int runs = 3)
{
    std::string file = tempFile("burn.json");
    harness::RunResult r = compare(std::vector<std::string>{"--bin", std::string(FIXTURE_DIR) + "/burn", "--only",
                                                            "tally-pthread", "--n", "counters=1000", "--runs",
                                                            std::to_string(runs), "--warmup", "1", "--quiet",
                                                            "--json", file} +
                                   extra);
    EXPECT_EQ(r.exitStatus, 0) << harness::describe(r);
    return readJson(file);
}

int cpusHere()
{
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

TEST(Measure, TwoBusyThreadsUseTwoCpusAndScale)
{
    if (cpusHere() < 2)
        GTEST_SKIP() << "one CPU";
    // Eight rounds: one that a hiccup of the machine slows must not widen
    // the interval past 1.
    json doc = runBurner({"--cpus", "1,2", "--no-trace"}, 8);
    // The runner's own judgement: with other processes on the CPUs, what
    // it measured of two CPUs says nothing about the program.
    if (doc["load"]["busy"] == true)
        GTEST_SKIP() << "the machine was busy: " << doc["load"]["why"].get<std::string>();
    std::map<int, json> byCpus;
    for (const json &r : doc["results"])
        byCpus[r["cpus"].get<int>()] = r;
    ASSERT_EQ(byCpus.size(), 2u);
    EXPECT_EQ(byCpus[1]["status"], "ok") << byCpus[1]["detail"];
    EXPECT_NEAR(byCpus[1]["cpus_used"]["median"].get<double>(), 1.0, 0.15);
    EXPECT_GT(byCpus[2]["cpus_used"]["median"].get<double>(), 1.5);
    for (const json &run : byCpus[1]["runs"])
        EXPECT_EQ(run["cpus"], 1);
    bool scaled = false;
    for (const json &c : doc["comparisons"])
        if (c["kind"] == "scaling") {
            scaled = true;
            EXPECT_EQ(c["cpus"], 2);
            EXPECT_EQ(c["against_cpus"], 1);
            EXPECT_GT(c["ratio"].get<double>(), 1.4) << c.dump();
            EXPECT_EQ(c["significant"], true) << c.dump();
            EXPECT_NEAR(c["efficiency"].get<double>(), c["ratio"].get<double>() / 2, 1e-9);
        }
    EXPECT_TRUE(scaled);
}

TEST(Measure, TheTraceCountsEveryThreadAndLockHold)
{
    json doc = runBurner({"--cpus", std::to_string(cpusHere())});
    ASSERT_EQ(doc["results"].size(), 1u);
    const json &row = doc["results"][0];
    if (row["trace"].is_null())
        GTEST_SKIP() << row["trace_note"];
    EXPECT_EQ(row["trace"]["thread_starts"], 2);
    EXPECT_EQ(row["trace"]["lock_acquisitions"], 2000);
    EXPECT_GE(row["trace"]["contended"], 0);
    EXPECT_LE(row["trace"]["contended"], 2000);
    EXPECT_GE(row["trace"]["lock_wait_ms"], 0);
}

} // namespace
