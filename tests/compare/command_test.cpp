// prime-compare on programs from outside the suite (--command): right
// results verify in each form, wrong ones fail their row with what was
// wrong, a two-thread command is traced and scales, and every output holds
// the command rows. The commands are fakes/command.cpp, whose first word
// says how it behaves.
#include "harness.h"
#include "runner_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace runner;

const std::string kGood = std::string(FIXTURE_DIR) + "/good";
const std::string kFake = std::string(FIXTURE_DIR) + "/command/dynamic";
const std::string kStatic = std::string(FIXTURE_DIR) + "/command/static";

// The rows of a report by name and CPU count: "name@cpus".
std::map<std::string, json> byRow(const json &doc)
{
    std::map<std::string, json> rows;
    for (const json &r : doc["results"])
        rows[r["row"].get<std::string>() + "@" + std::to_string(r["cpus"].get<int>())] = r;
    return rows;
}

const json *findComparison(const json &doc, const std::string &kind, const std::string &row,
                           const std::string &against)
{
    for (const json &c : doc["comparisons"])
        if (c["kind"] == kind && c["row"] == row && c["against"] == against)
            return &c;
    return nullptr;
}

TEST(Command, RightResultsVerifyInEachFormAndEveryOutputHoldsTheRows)
{
    std::string js = tempFile("good.json"), csv = tempFile("good.csv"), md = tempFile("good.md");
    harness::RunResult r = compare(
        {"--bin", kGood, "--only", "byarg,bystdin,counted,timed,squarestep-serial", "--n", "listers=1000",
         "--n", "commands=2e4", "--cpus", "1", "--runs", "2", "--warmup", "0", "--no-trace", "--quiet", "--json", js,
         "--csv", csv, "--markdown", md,
         // Quotes as a shell takes them: the mode is one word either way.
         "--command", "byarg=" + kFake + " 'list' {N}", "--against", "byarg=squarestep-serial",
         "--command", "bystdin=" + kFake + " \"list\"",
         "--command", "counted=" + kFake + " count {N}", "--format", "counted=count",
         "--command", "timed=" + kFake + " text {N}", "--format", "timed=timing-only"});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    json doc = json::parse(take(js));
    auto rows = byRow(doc);
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"byarg@1", {"ok", "listers"}},
        {"bystdin@1", {"ok", "commands"}},
        {"counted@1", {"ok", "commands"}},
        {"timed@1", {"timing-only", "commands"}}};
    for (const auto &kv : expected) {
        SCOPED_TRACE(kv.first);
        ASSERT_TRUE(rows.count(kv.first));
        const json &row = rows.at(kv.first);
        EXPECT_EQ(row["status"], kv.second.first) << row["detail"];
        EXPECT_EQ(row["family"], kv.second.second);
        EXPECT_EQ(row["command"], true);
        EXPECT_EQ(row["build"], nullptr);
        EXPECT_EQ(row["command_line"][0], kFake);
        EXPECT_EQ(row["basis"], "wall") << "a command reports no time of its own";
        EXPECT_EQ(row["runs"].size(), 2u);
    }
    EXPECT_EQ(rows.at("byarg@1")["n"], 1000) << "the bound of what it is set against";
    EXPECT_EQ(rows.at("byarg@1")["command_line"][1], "list");
    EXPECT_EQ(rows.at("squarestep-serial@" + std::to_string(doc["machine"]["cores"].get<int>()))["command"], false);
    EXPECT_NE(findComparison(doc, "speedup", "byarg", "squarestep-serial"), nullptr) << doc["comparisons"].dump();

    // The table: the command beside the listers, the others after all.
    std::vector<std::string> order;
    for (const std::string &line : harness::lines(r.out)) {
        std::vector<std::string> w = harness::words(line);
        if (w.size() > 5 && (w[0] == "listers" || w[0] == "commands"))
            order.push_back(w[0] + " " + w[1] + " " + w[4]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"listers squarestep-serial ok", "listers byarg ok",
                                               "commands bystdin ok", "commands counted ok",
                                               "commands timed timing-only"}))
        << r.out;
    EXPECT_NE(r.out.find("speedup  byarg @1cpu"), std::string::npos) << r.out;
    std::string csvText = take(csv);
    EXPECT_NE(csvText.find("commands," + kFake + ",counted,-,20000,1,ok,wall,"), std::string::npos) << csvText;
    std::string mdText = take(md);
    EXPECT_NE(mdText.find("| listers | byarg | 1000 | 1 | ok |"), std::string::npos) << mdText;
}

TEST(Command, WrongResultsFailTheirRowWithWhatWasWrong)
{
    std::string js = tempFile("bad.json");
    const std::map<std::string, std::pair<std::string, std::string>> cases = {
        {"miss", {"FAIL", "missing 1 prime (first 3)"}},
        {"repeat", {"FAIL", "2 listed twice"}},
        {"text", {"FAIL", "wrong numbers (first \"no\"); it printed words: if text prints a count, use --format text=count"}},
        {"wrongcount", {"FAIL", "the edge-bound run at N=2: count 0, expected 1"}},
        {"fail", {"error", "exit status 3: failing on purpose"}},
    };
    std::vector<std::string> args = {"--n", "commands=1000", "--cpus", "1", "--runs", "1", "--warmup", "0",
                                     "--no-trace", "--quiet", "--json", js, "--bin", kGood, "--command",
                                     "good=" + kFake + " list {N}"};
    for (const auto &c : cases)
        args.insert(args.end(), {"--command", c.first + "=" + kFake + " " + c.first + " {N}"});
    args.insert(args.end(), {"--format", "wrongcount=count"});
    // A count after the bound: "Primes up to N: C" read as a count.
    args.insert(args.end(), {"--command", "boundfirst=sh -c 'echo Primes up to $0: 168' {N}", "--format",
                             "boundfirst=count"});
    harness::RunResult r = compare(args);
    EXPECT_EQ(r.exitStatus, 1) << harness::describe(r);
    json doc = json::parse(take(js));
    auto rows = byRow(doc);
    EXPECT_EQ(rows.at("good@1")["status"], "ok") << "the other rows go on";
    EXPECT_NE(rows.at("boundfirst@1")["detail"].get<std::string>().find(
                  ": the number read equals N: is the first number in the output the bound?"),
              std::string::npos)
        << rows.at("boundfirst@1")["detail"];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const json &row = rows.at(c.first + "@1");
        EXPECT_EQ(row["status"], c.second.first);
        EXPECT_NE(row["detail"].get<std::string>().find(c.second.second), std::string::npos) << row["detail"];
    }
}

// The faults students write, each of which passes at the bound of the
// timed runs (1000, not prime) and in a few runs: caught at an edge bound
// or in the verification runs, whatever --runs says, each naming the bound
// or the run. The rare duplicate shows in every 25th run, counted in a file
// the command is told of through the environment the runner passes on.
TEST(Command, FaultsAtEdgeBoundsAndRareRacesAreCaughtAndNamed)
{
    std::string js = tempFile("faults.json"), counter = tempFile("rare-counter");
    std::remove(counter.c_str());
    setenv("FAKE_RARE_COUNTER", counter.c_str(), 1);
    setenv("FAKE_RARE_EVERY", "25", 1);
    harness::RunResult r = compare(
        {"--bin", kGood, "--only", "dropn,no2,below,rare,two", "--n", "commands=1000", "--cpus", "1", "--runs", "2",
         "--warmup", "0", "--no-trace",
         "--json", js, "--command", "dropn=" + kFake + " dropn {N}", "--command", "no2=" + kFake + " no2 {N}",
         "--command", "below=" + kFake + " countbelow {N}", "--format", "below=count", "--command",
         "rare=" + kFake + " rarerepeat {N}", "--command", "two=" + kFake + " threads {N}"});
    unsetenv("FAKE_RARE_COUNTER");
    unsetenv("FAKE_RARE_EVERY");
    std::remove(counter.c_str());
    EXPECT_EQ(r.exitStatus, 1) << harness::describe(r);
    json doc = json::parse(take(js));
    auto rows = byRow(doc);
    const std::map<std::string, std::string> caught = {
        {"dropn@1", "the edge-bound run at N=2: missing 1 prime (first 2)"},
        {"no2@1", "the edge-bound run at N=2: missing 1 prime (first 2)"},
        {"below@1", "the edge-bound run at N=2: count 0, expected 1"},
        {"rare@1", "verification run 6 at N=61: 61 listed twice"},
    };
    for (const auto &c : caught) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(rows.at(c.first)["status"], "FAIL");
        EXPECT_EQ(rows.at(c.first)["detail"].get<std::string>().rfind(c.second, 0), 0u) << rows.at(c.first)["detail"];
    }
    // 19 edge-bound and near runs, 32 verification runs, 2 rounds: runs 25
    // and 50 are wrong, and the rounds still time it.
    const json &rare = rows.at("rare@1");
    EXPECT_EQ(rare["verified_runs"], 53);
    EXPECT_EQ(rare["wrong_runs"], 2);
    EXPECT_EQ(rare["wall_ms"]["runs"], 2) << "a wrong program keeps its figures";
    EXPECT_NE(r.out.find("rare @1cpu: verification run 6 at N=61: 61 listed twice; 2 of 53 runs wrong (the first: "
                         "verification run 6 at N=61), checked at 21 bounds; its figures are from a failing program"),
              std::string::npos)
        << r.out;
    const json &two = rows.at("two@1");
    EXPECT_EQ(two["status"], "ok") << two["detail"];
    EXPECT_GE(two["verified_runs"], 32);
    for (int bound : {2, 3, 61, 997, 1000})
        EXPECT_NE(std::find(two["verified_bounds"].begin(), two["verified_bounds"].end(), bound),
                  two["verified_bounds"].end())
            << bound;
    EXPECT_NE(r.out.find("two @1cpu: verified in 53 runs at 21 bounds"), std::string::npos) << r.out;
    // The progress line shows the checks and their cost.
    EXPECT_NE(r.err.find("two @1cpu N=61: verification run 32 of 32 (checks so far "), std::string::npos) << r.err;
}

TEST(Command, BadUsageIsRefusedBeforeAnyRun)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--command", "tally-serial=" + kFake + " list"},
          std::vector<std::string>{"--command", "x=" + kGood}, std::vector<std::string>{"--format", "x=count"}}) {
        harness::RunResult r = compare({"--bin", kGood, "--quiet", args[0], args[1]});
        EXPECT_EQ(r.exitStatus, 2) << args[1] << harness::describe(r);
        EXPECT_NE(r.err.find("prime-compare: --"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Two threads, at 1 CPU and at 2: the trace counts both thread starts, and
// the scaling comparison is made. A statically linked copy cannot be traced.
TEST(Command, ATwoThreadCommandIsTracedAndScaled)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "one CPU";
    std::string js = tempFile("threads.json");
    harness::RunResult r = compare({"--bin", kGood, "--n", "commands=20000", "--cpus", "1,2", "--runs", "2",
                                    "--warmup", "0", "--quiet", "--json", js, "--command",
                                    "two=" + kFake + " threads {N}", "--command", "frozen=" + kStatic + " threads"});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    json doc = json::parse(take(js));
    auto rows = byRow(doc);
    for (const char *name : {"two@1", "two@2", "frozen@1", "frozen@2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rows.at(name)["status"], "ok") << rows.at(name)["detail"];
        for (const json &run : rows.at(name)["runs"])
            EXPECT_EQ(run["cpus"], rows.at(name)["cpus"]);
    }
    const json &two = rows.at("two@1");
    ASSERT_TRUE(two["trace"].is_object()) << two["trace_note"];
    EXPECT_EQ(two["trace"]["thread_starts"], 2);
    ASSERT_TRUE(rows.at("two@2")["trace"].is_object()) << "each CPU count is traced";
    EXPECT_EQ(rows.at("two@2")["trace"]["thread_starts"], 2);
    EXPECT_TRUE(rows.at("frozen@1")["trace"].is_null());
    EXPECT_NE(rows.at("frozen@1")["trace_note"].get<std::string>().find("linked statically"), std::string::npos);

    const json *scaling = findComparison(doc, "scaling", "two", "two");
    ASSERT_NE(scaling, nullptr) << doc["comparisons"].dump();
    EXPECT_EQ((*scaling)["cpus"], 2);
    EXPECT_EQ((*scaling)["against_cpus"], 1);
    EXPECT_NE(findComparison(doc, "scaling", "frozen", "frozen"), nullptr);

    // The table: counts of the traced row (at 1 CPU), "-" for the static one.
    for (const std::string &line : harness::lines(r.out)) {
        std::vector<std::string> w = harness::words(line);
        if (w.size() < 5 || w[3] != "1")
            continue;
        if (w[1] == "two") {
            EXPECT_EQ(w[w.size() - 4], "2") << line;
        } else if (w[1] == "frozen") {
            EXPECT_EQ(w[w.size() - 4], "-") << line;
        }
    }
}

} // namespace
