// Verdicts a student can trust, end to end on the fake student programs:
// every comparison has one of four verdicts, a command that starts no
// thread is not threaded, and the traced main thread is serial only while
// no worker is alive.
#include "harness.h"
#include "runner_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

namespace {

using namespace runner;

const std::string kFake = std::string(FIXTURE_DIR) + "/command/dynamic";

json runCommands(const std::vector<std::string> &commands, const std::string &cpus, int runs,
                 const std::string &n = "60000")
{
    std::string file = tempFile("trust.json");
    std::vector<std::string> args = {"--cpus", cpus, "--runs", std::to_string(runs), "--warmup", "0",
                                     "--n", "commands=" + n, "--quiet", "--no-html", "--json", file};
    std::string only;
    for (const std::string &c : commands) {
        std::string name = c.substr(0, c.find('='));
        only += (only.empty() ? "" : ",") + name;
        args = args + std::vector<std::string>{"--command", c, "--format", name + "=count"};
    }
    args = args + std::vector<std::string>{"--only", only};
    harness::RunResult r = compare(args, 200);
    EXPECT_EQ(r.exitStatus, 0) << harness::describe(r);
    return readJson(file);
}

std::map<std::string, json> byRow(const json &doc)
{
    std::map<std::string, json> rows;
    for (const json &r : doc["results"])
        rows[r["row"].get<std::string>() + "@" + std::to_string(r["cpus"].get<int>())] = r;
    return rows;
}

// A command whose traced run starts no thread is not threaded: no scaling
// comparison; one that starts threads has one. Every comparison has a
// verdict in words; one paired round is untested, never "≈".
TEST(Trust, ACommandIsThreadedWhenItsTracedRunStartsThreads)
{
    json doc = runCommands({"single=" + kFake + " count {N}", "multi=" + kFake + " atomic {N}"}, "1,2", 1);
    auto rows = byRow(doc);
    if (rows["single@1"]["trace"].is_null())
        GTEST_SKIP() << "no trace: " << rows["single@1"]["trace_note"];
    EXPECT_EQ(rows["single@1"]["threaded"], false);
    EXPECT_EQ(rows["multi@1"]["threaded"], true);
    std::set<std::string> scaled;
    for (const json &c : doc["comparisons"]) {
        if (c["kind"] == "scaling")
            scaled.insert(c["row"].get<std::string>());
        EXPECT_EQ(c["verdict"], "untested") << c.dump();
        EXPECT_TRUE(c["low"].is_null()) << c.dump();
    }
    EXPECT_EQ(scaled, (std::set<std::string>{"multi"}));
    // Its why rests on no test: no serial fraction, no projection.
    const json &why = rows["multi@1"]["why"];
    ASSERT_FALSE(why.is_null());
    EXPECT_EQ(why["untested"], true);
    EXPECT_TRUE(why["projected"].empty());
    EXPECT_TRUE(why["serial_fraction"].is_null());
}

// The trace library on the fakes, at one CPU: a main thread that works
// beside its three workers is a fourth worker, not serial work; one that
// prepares alone first is serial for that part; workers on a shared atomic
// cursor make no split claim.
TEST(Trust, TheMainThreadIsSerialOnlyWhileNoWorkerRuns)
{
    json doc = runCommands({"beside=" + kFake + " mainworks {N}", "first=" + kFake + " prepare {N}",
                            "cursor=" + kFake + " atomic {N}"},
                           "1", 2, "1000000");
    auto rows = byRow(doc);
    const json &beside = rows["beside@1"]["why"], &first = rows["first@1"]["why"], &cursor = rows["cursor@1"]["why"];
    if (beside.is_null())
        GTEST_SKIP() << "no trace: " << rows["beside@1"]["trace_note"];
    ASSERT_FALSE(first.is_null());
    ASSERT_FALSE(cursor.is_null());
    EXPECT_EQ(beside["main_works"], true) << beside.dump();
    EXPECT_EQ(beside["worker_cpu_ms"].size(), 4u) << beside.dump();
    // Only its start-up is alone (a few ms, more on a busy machine or in a
    // sanitizer build): well under the rule's 15%.
    EXPECT_LT(beside["traced_serial_share"].get<double>(), 0.10) << beside.dump();
    EXPECT_EQ(beside["line"].get<std::string>().find("main thread works alone"), std::string::npos) << beside.dump();
    // The preparing main: its counting up to N/3 alone is about a fifth of
    // the work (trial division costs more further up).
    EXPECT_EQ(first["main_works"], false) << first.dump();
    EXPECT_GT(first["traced_serial_share"].get<double>(), 0.08) << first.dump();
    EXPECT_LT(first["traced_serial_share"].get<double>(), 0.4) << first.dump();
    EXPECT_GE(first["main_alone_cpu_ms"].get<double>(), 0.8 * first["main_cpu_ms"].get<double>()) << first.dump();
    EXPECT_EQ(cursor["split_claimed"], false);
    EXPECT_EQ(cursor["line"].get<std::string>().find("the split bounds it"), std::string::npos) << cursor.dump();
    for (const json &p : cursor["projected"])
        EXPECT_NE(p["limit"], "split") << p.dump();
}

} // namespace
