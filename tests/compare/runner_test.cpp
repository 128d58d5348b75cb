// prime-compare against stand-in programs: right results verify, wrong ones
// are caught, a hang is timed out, Ctrl-C still gives a report, and every
// output holds what it promises.
#include "harness.h"
#include "runner_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace runner;

// kGood is the build whose rows verify, kBad the build whose rows fault, and kWine the second
// build run with --exe-suffix .exe and a loader prefix.
const std::string kGood = std::string(FIXTURE_DIR) + "/good";
const std::string kBad = std::string(FIXTURE_DIR) + "/bad";
const std::string kWine = std::string(FIXTURE_DIR) + "/wine";

// The results of a report by row name, at the largest CPU count.
std::map<std::string, json> byRow(const json &doc)
{
    // Keeps, for each row, the result with the most CPUs; on equal counts the first one seen
    // stays. Example: tally-pthread at cpus 1 and 2 keeps the cpus 2 result.
    std::map<std::string, json> rows;
    for (const json &r : doc["results"]) {
        std::string row = r["row"];
        if (!rows.count(row) || rows[row]["cpus"] < r["cpus"])
            rows[row] = r;
    }
    return rows;
}

// Small bounds for each family so a whole catalog run stays quick. With one CPU count and no
// trace, the report holds one result per row. counters=1e4 is the value checked as tally-serial's
// N below.
const std::vector<std::string> kSmall = {"--n", "listers=1000", "--n", "counters=1e4", "--n", "pools=100",
                                         "--n", "strided=5000", "--n", "finders=2e4", "--cpus", "1",
                                         "--no-trace"};

// Does the same as runner::operator+.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Runner, RightResultsInEveryFormatVerifyAndTheJsonHoldsEveryFigure)
{
    std::string file = tempFile("good.json");
    harness::RunResult r =
        compare(with(kSmall, {"--bin", kGood, "--runs", "2", "--warmup", "1", "--quiet", "--json", file}));
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    EXPECT_EQ(r.err, "") << "--quiet shows no progress";

    json doc = readJson(file);
    EXPECT_EQ(doc["tool"], "prime-compare");
    EXPECT_EQ(doc["interrupted"], false);
    EXPECT_EQ(doc["exit_status"], 0);
    EXPECT_EQ(doc["settings"]["runs"], 2);
    EXPECT_EQ(doc["settings"]["warmup"], 1);
    // Only --cpus 1 was asked for, so the list holds just 1.
    EXPECT_EQ(doc["settings"]["cpus"], json::array({1}));
    EXPECT_EQ(doc["settings"]["n"]["tally-serial"], 10000);
    for (const char *key : {"processor", "os"}) {
        ASSERT_TRUE(doc["machine"].contains(key)) << key;
        EXPECT_FALSE(doc["machine"][key].get<std::string>().empty()) << key;
    }
    ASSERT_TRUE(doc["machine"]["cores"].is_number_integer());
    EXPECT_GE(doc["machine"]["cores"], 1);
    for (const char *key : {"loadavg1", "other_cpu_pct", "steal_pct", "busy"})
        EXPECT_TRUE(doc["load"]["before"].contains(key)) << key;
    // Two load rounds, matching --runs 2; the warmup is not a round.
    EXPECT_EQ(doc["load"]["rounds"].size(), 2u);
    EXPECT_NE(doc["runner"]["flags"].get<std::string>().find("-Wall"), std::string::npos);
    ASSERT_EQ(doc["builds"].size(), 1u);
    EXPECT_EQ(doc["builds"][0]["bin"], kGood);

    // Every row of the catalog, in its order: verified, or timed where its
    // program's text cannot be checked.
    auto rows = byRow(doc);
    std::vector<std::pair<std::string, std::string>> status;
    // A second, separate --list run gives the expected rows and their order. timingOnly rows must
    // come out as "timing-only", all others as "ok".
    for (const Listed &e : catalog())
        status.emplace_back(e.row, e.timingOnly ? "timing-only" : "ok");
    // With one build and one CPU count, each row appears once in results, so sizes and order can
    // be compared directly.
    ASSERT_EQ(rows.size(), status.size());
    std::vector<std::string> order;
    for (const json &r : doc["results"])
        order.push_back(r["row"]);
    std::vector<std::string> listedOrder;
    for (const auto &kv : status)
        listedOrder.push_back(kv.first);
    EXPECT_EQ(order, listedOrder);
    for (const auto &kv : status) {
        SCOPED_TRACE(kv.first);
        const json &row = rows.at(kv.first);
        EXPECT_EQ(row["status"], kv.second) << row["detail"];
        EXPECT_EQ(row["verified"], kv.second == "ok");
        EXPECT_EQ(row["timing_only"], kv.second == "timing-only");
        // One warmup plus two rounds: runs[0] is the warmup and runs[1] is round 1.
        ASSERT_EQ(row["runs"].size(), 3u);
        EXPECT_EQ(row["runs"][0]["warmup"], true);
        EXPECT_EQ(row["runs"][1]["round"], 1);
        for (const json &run : row["runs"]) {
            for (const char *key : {"wall_ms", "user_ms", "sys_ms", "cpus_used", "voluntary_switches",
                                    "involuntary_switches", "peak_kib"})
                EXPECT_TRUE(run[key].is_number()) << key;
            EXPECT_GT(run["wall_ms"], 0);
            EXPECT_GT(run["peak_kib"], 0);
            EXPECT_EQ(run["exit_status"], 0);
            EXPECT_EQ(run["cpus"], row["cpus"]);
            // Hardware counters are absent on machines without them, never 0.
            for (const char *key : {"cycles", "instructions", "cache_misses"})
                EXPECT_TRUE(run[key].is_null() || run[key] > 0) << key;
            EXPECT_TRUE(run.contains("cpu_migrations"));
        }
        for (const char *key : {"median", "mean", "sd", "min", "max", "runs"})
            EXPECT_TRUE(row["wall_ms"].contains(key)) << key;
        // The summary counts only the two rounds, not the warmup.
        EXPECT_EQ(row["wall_ms"]["runs"], 2);
        EXPECT_LE(row["wall_ms"]["min"], row["wall_ms"]["median"]);
        EXPECT_LE(row["wall_ms"]["median"], row["wall_ms"]["max"]);
        EXPECT_TRUE(row["trace"].is_null()) << "--no-trace";
    }
    // The times the programs print, each in its own text.
    const std::map<std::string, double> reported = {
        {"blocks-pthread", 12},  {"tally-serial", 125},     {"tally-pthread", 125},
        {"pool-pthread", 42.1},  {"compare-pthread", 150},  {"compare-winapi", 125},
        {"stride-pthread", 35},  {"stride-winapi", 734},    {"stride-prompt", 16},
        {"find_primes_multi_filter", 1.5}};
    // Each round prints the same time, so the median equals the printed figure within 1e-6.
    for (const auto &kv : reported)
        EXPECT_NEAR(rows.at(kv.first)["time_ms"]["median"].get<double>(), kv.second, 1e-6) << kv.first;
    // squarestep-serial prints no time, so it has no time_ms and falls back to wall time.
    EXPECT_TRUE(rows.at("squarestep-serial")["time_ms"].is_null());
    EXPECT_EQ(rows.at("squarestep-serial")["basis"], "wall");
    // Under 50 ms a reported time is the clock's tick more than the work.
    EXPECT_EQ(rows.at("pool-pthread")["under_resolution"], true);
    EXPECT_EQ(rows.at("pool-pthread")["basis"], "wall");
    EXPECT_EQ(rows.at("compare-winapi")["basis"], "time");
    // Bounds: the family's N, or the program's own.
    EXPECT_EQ(rows.at("stride-pthread")["n"], 10000000);
    EXPECT_EQ(rows.at("stride-prompt")["n"], 5000);

    // Comparisons: only a threaded program against the serial one of the
    // same work, and each -winapi program against its pthread twin.
    std::map<std::string, json> compared;
    for (const json &c : doc["comparisons"]) {
        for (const char *key : {"kind", "row", "build", "against", "ratio", "low", "high", "significant"})
            EXPECT_TRUE(c.contains(key)) << key;
        // Keyed as kind and row, for example "layer compare-winapi".
        compared[c["kind"].get<std::string>() + " " + c["row"].get<std::string>()] = c;
    }
    const std::map<std::string, std::string> against = {
        {"speedup squarestep-pthread", "squarestep-serial"}, {"speedup squarestep-winapi", "squarestep-serial"},
        {"speedup tally-pthread", "tally-serial"},           {"speedup find_primes_multi_naive", "find_primes_single_naive"},
        {"speedup find_primes_multi_filter", "find_primes_single_filter"},
        {"layer squarestep-winapi", "squarestep-pthread"},   {"layer pool-winapi", "pool-pthread"},
        {"layer compare-winapi", "compare-pthread"},         {"layer stride-winapi", "stride-pthread"}};
    // Equal sizes plus every expected key being present means there are no extra comparisons.
    EXPECT_EQ(compared.size(), against.size());
    for (const auto &kv : against) {
        ASSERT_TRUE(compared.count(kv.first)) << kv.first;
        EXPECT_EQ(compared[kv.first]["against"], kv.second) << kv.first;
    }
    // Reported times 125 against 150 in every run: a certain difference.
    const json &layer = compared["layer compare-winapi"];
    // compare-pthread's 150 over compare-winapi's 125 gives 150 / 125 = 1.2.
    EXPECT_NEAR(layer["ratio"].get<double>(), 1.2, 1e-9);
    EXPECT_EQ(layer["significant"], true);
    EXPECT_EQ(layer["basis"], "time");

    // Words of the table line: index 2 is the bound as shown ("1e7") and index 4 is the status.
    std::vector<std::string> line = tableRow(r.out, "stride-winapi");
    ASSERT_GE(line.size(), 6u) << r.out;
    EXPECT_EQ(line[2], "1e7");
    EXPECT_EQ(line[4], "timing-only");
    EXPECT_NE(r.out.find("layer    compare-winapi @1cpu"), std::string::npos) << r.out;
}

TEST(Runner, WrongResultsHangsAndCrashesAreReportedAndTheRestGoesOn)
{
    std::string file = tempFile("bad.json");
    harness::RunResult r = compare(
        with(kSmall, {"--bin", kBad, "--runs", "2", "--warmup", "0", "--timeout", "2", "--json", file}));
    // Status 1 because some rows fail, even though the run itself finishes.
    EXPECT_EQ(r.exitStatus, 1) << harness::describe(r);
    auto rows = byRow(readJson(file));
    struct Expect {
        const char *row;
        const char *status;
        const char *detail;
    } expect[] = {
        // Each fault shows first at an edge bound, which the row names.
        {"squarestep-serial", "FAIL", "the edge-bound run at N=7: 1 wrong number (first \"9\")"},
        {"squarestep-pthread", "FAIL", "the edge-bound run at N=2: missing 1 prime (first 2)"},
        {"squarestep-winapi", "error", "signal 6"},
        {"blocks-pthread", "FAIL", "2 listed twice"},
        {"tally-serial", "FAIL", "count 2, expected 1"},
        {"tally-pthread", "error", "no time line"},
        {"pool-pthread", "error", "exit status 3"},
        {"pool-winapi", "missing", ""},
        {"stride-prompt", "timeout", "timed out after 2 s"},
        {"find_primes_single_naive", "ok", ""},
        {"find_primes_multi_filter", "FAIL", "sum 4, expected 2"},
    };
    // The detail is checked as a substring, so an empty expected detail always matches; for
    // "missing" and "ok" only the status is tested.
    for (const Expect &e : expect) {
        SCOPED_TRACE(e.row);
        const json &row = rows.at(e.row);
        EXPECT_EQ(row["status"], e.status);
        EXPECT_NE(row["detail"].get<std::string>().find(e.detail), std::string::npos) << row["detail"];
    }
    // A row that failed is not run again, but a wrong one is still timed;
    // the others go on.
    EXPECT_EQ(rows.at("stride-prompt")["runs"].size(), 1u);
    EXPECT_EQ(rows.at("stride-prompt")["runs"][0]["timed_out"], true);
    EXPECT_EQ(rows.at("tally-pthread")["runs"].size(), 0u) << "it failed at its first edge bound";
    EXPECT_EQ(rows.at("tally-serial")["runs"].size(), 2u);
    // Every verified run of tally-serial was wrong, so the two counts agree.
    EXPECT_EQ(rows.at("tally-serial")["wrong_runs"], rows.at("tally-serial")["verified_runs"]);
    EXPECT_EQ(rows.at("find_primes_single_naive")["runs"].size(), 2u);

    std::vector<std::string> line = tableRow(r.out, "tally-serial");
    ASSERT_GE(line.size(), 5u) << r.out;
    // Column 4 of the table line is the status.
    EXPECT_EQ(line[4], "FAIL");
    // Problem notes name the row and the failing edge-bound run, and are joined with "; ".
    EXPECT_NE(r.out.find("tally-serial: the edge-bound run at N=2: count 2, expected 1; "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("find_primes_single_naive: verified in "), std::string::npos) << r.out;
    // Progress goes to standard error as plain lines when it is no terminal,
    // with an estimate of the time left.
    EXPECT_NE(r.err.find("s left] ["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tally-serial N=1e4: round 1 of 2\n"), std::string::npos) << r.err;
}

TEST(Runner, WindowsBuildThroughALoaderSideBySide)
{
    std::string file = tempFile("wine.json");
    // Two builds of the same three rows. The second build gets the .exe suffix, the loader prefix
    // and the label "wine".
    harness::RunResult r =
        compare({"--n", "counters=1e4", "--only", "tally-serial,pool-winapi,stride-prompt", "--runs", "2",
                 "--warmup", "0", "--cpus", "1", "--quiet", "--bin", kGood, "--bin", kWine, "--exe-suffix", ".exe",
                 "--prefix", std::string(FIXTURE_DIR) + "/fake-loader.sh", "--label", "wine", "--json", file});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    json doc = readJson(file);
    ASSERT_EQ(doc["builds"].size(), 2u);
    EXPECT_EQ(doc["builds"][1]["exe_suffix"], ".exe");
    EXPECT_NE(doc["builds"][1]["prefix"].get<std::string>().find("fake-loader.sh"), std::string::npos);
    // Three rows times two builds.
    ASSERT_EQ(doc["results"].size(), 6u);
    for (const json &row : doc["results"]) {
        SCOPED_TRACE(row["row"].get<std::string>() + " " + row["build"].get<std::string>());
        EXPECT_TRUE(row["status"] == "ok" || row["status"] == "timing-only") << row["detail"];
        // A run through a loader gets no trace and carries a note saying why.
        if (row["build"] == "wine") {
            EXPECT_TRUE(row["trace"].is_null());
            EXPECT_EQ(row["trace_note"], "run through a loader");
        }
    }
    // Each program of the later build against the same of the first.
    int builds = 0;
    for (const json &c : doc["comparisons"])
        if (c["kind"] == "build") {
            ++builds;
            EXPECT_EQ(c["build"], "wine");
            EXPECT_EQ(c["against_build"], "native");
            EXPECT_EQ(c["row"], c["against"]);
        }
    // One build comparison for each of the three rows.
    EXPECT_EQ(builds, 3);
    std::vector<std::string> line;
    // The last table line that starts with "counters" and mentions wine supplies the words. Index
    // 2 is the build label and index 5 the status.
    for (const std::string &l : harness::lines(r.out))
        if (l.rfind("counters", 0) == 0 && l.find("wine") != std::string::npos)
            line = harness::words(l);
    ASSERT_GE(line.size(), 6u) << r.out;
    EXPECT_EQ(line[2], "wine");
    EXPECT_EQ(line[5], "ok");
}

TEST(Runner, OneProgramGivenAsTwoBuildsIsNeverCalledDifferent)
{
    std::string file = tempFile("same.json");
    // The same binary under two labels, so every difference between builds is noise; three rounds
    // give the interval something to work with.
    harness::RunResult r = compare({"--only", "stride-winapi,compare-winapi", "--n", "pools=100", "--runs", "3",
                                    "--warmup", "0", "--cpus", "1", "--no-trace", "--quiet", "--bin", kGood,
                                    "--label", "a", "--bin", kGood, "--label", "b", "--json", file});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    json doc = readJson(file);
    int builds = 0;
    for (const json &c : doc["comparisons"]) {
        if (c["kind"] != "build")
            continue;
        ++builds;
        // The interval must contain 1.0 and the comparison must not be marked significant.
        EXPECT_EQ(c["significant"], false) << c.dump();
        EXPECT_LE(c["low"].get<double>(), 1.0);
        EXPECT_GE(c["high"].get<double>(), 1.0);
    }
    EXPECT_EQ(builds, 2);
    // On a busy machine the rounds may be disturbed: "?" then, never a
    // difference.
    bool disturbed = false;
    for (const json &c : doc["comparisons"]) {
        EXPECT_NE(c["verdict"], "different") << c.dump();
        disturbed = disturbed || c["verdict"] == "disturbed";
    }
    // The expected table text depends on whether any comparison was marked disturbed.
    EXPECT_NE(r.out.find(disturbed ? "? 1.0" : "≈ 1.00x"), std::string::npos) << r.out;
}

// Starts the runner, waits until its progress names the hanging program,
// sends SIGINT, and collects what it printed.
TEST(Runner, CtrlCStopsTheRunningProgramAndStillReports)
{
    std::string file = tempFile("int.json");
    // One pipe for the child's standard output and one for its standard error.
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child execs prime-compare itself rather than going through compare, so the test holds
    // its pid to signal. The 100 s timeout keeps the runner from ending the hanging row before the
    // signal arrives.
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        execl(PRIME_COMPARE_PATH, PRIME_COMPARE_PATH, "--bin", kBad.c_str(), "--only",
              "tally-serial,stride-prompt,finders-try", "--n", "counters=100", "--runs", "1", "--warmup", "0",
              "--cpus", "1", "--no-trace", "--seed", "1", "--timeout", "100", "--json", file.c_str(), "--no-html",
              static_cast<char *>(nullptr));
        // Reached only if exec fails; _exit skips the parent's exit handlers in the child.
        _exit(127);
    }
    // The parent closes its write ends, so a read returns 0 once the child exits; otherwise the
    // streams would never be seen as closed.
    close(out[1]);
    close(err[1]);
    std::string errText, outText;
    // Bounds the whole loop to 60 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool sent = false;
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The return value is ignored; revents decides what is read, and a 100 ms wait keeps the
        // deadline and signal checks running.
        poll(fds, 2, 100);
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so end of file is read and the stream is marked closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t k = read(fds[i].fd, buf, sizeof buf);
            // A read of 0 or an error closes that stream.
            if (k <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? outText : errText).append(buf, static_cast<std::size_t>(k));
        }
        // Once progress names stride-prompt, the test waits 200 ms so the program is running, then
        // sends SIGINT exactly once.
        if (!sent && errText.find("stride-prompt") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(pid, SIGINT);
            sent = true;
        }
    }
    // Streams still open at the deadline mean the runner did not finish, so it is killed to keep
    // waitpid from blocking; WIFEXITED then fails.
    if (outOpen || errOpen)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(err[0]);
    ASSERT_TRUE(sent) << errText;
    ASSERT_TRUE(WIFEXITED(status)) << "the runner itself was killed";
    // 130 is 128 plus SIGINT's number 2, the usual status for an interrupt.
    EXPECT_EQ(WEXITSTATUS(status), 130);

    // .at(4) throws when the row is absent, because tableRow then returns an empty vector.
    EXPECT_EQ(tableRow(outText, "stride-prompt").at(4), "interrupted") << outText;
    EXPECT_NE(outText.find("Stopped by Interrupt:"), std::string::npos) << outText;
    json doc = readJson(file);
    EXPECT_EQ(doc["interrupted"], true);
    EXPECT_EQ(doc["exit_status"], 130);
    EXPECT_EQ(doc["results"].size(), 6u);
}

TEST(Runner, ChartsAreDrawnWithGnuplotAndALostChartIsSaid)
{
    // Skipped when gnuplot is not on PATH.
    if (system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    std::string svg = tempFile("scan.svg");
    // A scan with --chart also writes -speedup and -scaling charts beside the given name.
    std::string speedup = tempFile("scan-speedup.svg"), scaling = tempFile("scan-scaling.svg");
    // Two bounds and CPU counts 1 and 2 give the scan its points.
    harness::RunResult r = compare({"--bin", kGood, "--scan", "counters=100,1e3", "--runs", "2", "--warmup", "0",
                                    "--cpus", "1-2", "--no-trace", "--quiet", "--chart", svg});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    // Each chart is checked and then removed.
    for (const std::string &f : {svg, speedup, scaling}) {
        std::string chart = slurp(f);
        EXPECT_NE(chart.find("<svg"), std::string::npos) << f << r.err;
        EXPECT_NE(chart.find("fill=\"#ffffff\""), std::string::npos) << "a white background: " << f;
        EXPECT_EQ(chart.find("<title>Gnuplot</title>"), std::string::npos) << "a real title: " << f;
        EXPECT_NE(chart.find("tally-pthread"), std::string::npos) << f;
        std::remove(f.c_str());
    }

    std::string bars = tempFile("bars.svg");
    // One bound and no scan give a bar chart in linear milliseconds.
    r = compare({"--bin", kGood, "--only", "stride-pthread,stride-winapi", "--runs", "1", "--warmup", "0", "--cpus",
                 "1", "--no-trace", "--quiet", "--chart", bars});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    std::string chart = slurp(bars);
    EXPECT_NE(chart.find("milliseconds (linear)"), std::string::npos);
    EXPECT_NE(chart.find("stride-winapi @1cpu"), std::string::npos);
    std::remove(bars.c_str());

    // runPath is called directly so PATH can point nowhere; gnuplot is then not found, and
    // --no-html is given because compare is not adding a page.
    harness::RunOptions o;
    o.args = {"--bin", kGood, "--only", "pool-pthread", "--runs", "1", "--warmup", "0", "--quiet", "--chart", bars,
              "--no-html"};
    o.native = true;
    o.env = {{"PATH", "/nonexistent"}};
    harness::RunResult without = harness::runPath(PRIME_COMPARE_PATH, o);
    // Status 3 and a message for the lost chart, while the table is still printed.
    EXPECT_EQ(without.exitStatus, 3) << harness::describe(without);
    EXPECT_NE(without.err.find("gnuplot is not installed"), std::string::npos) << without.err;
    EXPECT_NE(without.out.find("pool-pthread"), std::string::npos);
}

TEST(Runner, CsvAndMarkdownHoldOneLinePerRow)
{
    std::string csv = tempFile("t.csv"), md = tempFile("t.md");
    harness::RunResult r = compare({"--bin", kGood, "--only", "squarestep-serial,tally-serial", "--n",
                                    "counters=1000", "--runs", "1", "--warmup", "0", "--quiet", "--csv", csv,
                                    "--markdown", md});
    ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
    std::vector<std::string> csvLines = harness::lines(slurp(csv));
    // One header line plus one line for each of the two rows.
    ASSERT_EQ(csvLines.size(), 3u);
    EXPECT_EQ(csvLines[0].rfind("family,program,row,build,n,cpus,status", 0), 0u);
    EXPECT_EQ(csvLines[2].rfind("counters,tally-serial,tally-serial,native,1000,", 0), 0u) << csvLines[2];
    // Status ok, basis time and the printed 125.
    EXPECT_NE(csvLines[2].find(",ok,time,125,"), std::string::npos) << csvLines[2];
    std::string mdText = slurp(md);
    EXPECT_NE(mdText.find("| counters | tally-serial | 1000 |"), std::string::npos) << mdText;
    EXPECT_NE(mdText.find("| ok | 125 |"), std::string::npos) << mdText;
    std::remove(csv.c_str());
    std::remove(md.c_str());
}

TEST(Runner, BadUsageIsRefusedWithStatus2)
{
    // Each case must be refused with status 2, a "prime-compare: " message and nothing on standard
    // output.
    const std::vector<std::vector<std::string>> cases = {
        {"--n", "primes=1000"},  {"--n", "counters=abc"},    {"--n", "counters=1"},   {"--n", "pools=2"},
        {"--n", "counters"},     {"--n", "counters=3e9"},    {"--runs", "0"},         {"--warmup", "-1"},
        {"--only", "nonesuch"},  {"--chart", "x.txt"},       {"--scan", "pools"},     {"--timeout", "0"},
        {"--frobnicate"},        {"--runs"},                 {"--scan", "strided=100,x"},
        {"--cpus", "0"},         {"--cpus", "1-999"},        {"--cpus", "2-1"},       {"--cpus", "1,1"},
        {"--n", "stride-pthread=1000"}, {"--n", "tally-serial=100", "--n", "counters=200"}};
    for (const auto &args : cases) {
        // --bin and --quiet are added to every case so only the case's own arguments can be at
        // fault.
        harness::RunResult r = compare(with(args, {"--bin", kGood, "--quiet"}));
        std::string shown;
        for (const std::string &a : args)
            shown += a + " ";
        EXPECT_EQ(r.exitStatus, 2) << shown << harness::describe(r);
        EXPECT_NE(r.err.find("prime-compare: "), std::string::npos) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

} // namespace
