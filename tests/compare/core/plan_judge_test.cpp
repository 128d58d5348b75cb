// The plan of rows and the judging of one run, in-process.
#include "suite/judge.h"
#include "run/plan.h"
#include "names.h"
#include "scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The temp folder is the bin folder of one build: two executable shell stubs, pool-pthread present
// but not executable, and pool-winapi absent, so planRows meets found, unusable and missing
// programs.
class Plan : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("plan-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        for (const char *p : {"tally-serial", "tally-pthread"}) {
            std::ofstream(dir_ / p) << "#!/bin/sh\n";
            fs::permissions(dir_ / p, fs::perms::owner_all);
        }
        std::ofstream(dir_ / "pool-pthread") << "not executable";
        opt_.builds.resize(1);
        opt_.builds[0].bin = dir_.string();
        opt_.builds[0].label = "native";
        opt_.cpus = {1, 2};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each call builds a fresh Report with two cores and lets planRows fill its rows from opt_, so
    // a test can change opt_ or the files and plan again.
    pc::Report plan()
    {
        pc::Report rep;
        rep.settings.builds = opt_.builds;
        rep.settings.cores = 2;
        pc::planRows(opt_, rep);
        return rep;
    }

    fs::path dir_;
    pc::Options opt_;
};

TEST_F(Plan, ThreadedRowsAtEachCpuCountSerialOnesAtAll)
{
    opt_.only = {"tally-serial", "tally-pthread", "pool-pthread", "pool-winapi"};
    opt_.n["tally-serial"] = opt_.n["tally-pthread"] = 1000;
    pc::Report rep = plan();
    std::vector<std::string> got;
    for (const pc::Row &u : rep.rows)
        got.push_back(pc::rowName(rep, u) + " " + pc::nameOf(u.status) + " " + std::to_string(u.n));
    // The empty field between name and count is the Ok status's name; rows whose n was not set get
    // 270000.
    EXPECT_EQ(got, (std::vector<std::string>{"tally-serial  1000", "tally-pthread @1cpu  1000",
                                             "tally-pthread @2cpu  1000", "pool-pthread @1cpu error 270000",
                                             "pool-pthread @2cpu error 270000", "pool-winapi @1cpu missing 270000",
                                             "pool-winapi @2cpu missing 270000"}));
    EXPECT_NE(rep.rows[3].detail.find("is not executable"), std::string::npos);
}

TEST_F(Plan, NothingToRunIsBadUsage)
{
    // stride-pthread is not in the folder, and the strided scan has its one other program skipped,
    // so neither plan has a row to run.
    opt_.only = {"stride-pthread"};
    EXPECT_THROW(plan(), pc::UsageError);
    opt_.only.clear();
    opt_.scan = true;
    opt_.scanFamily = pc::Family::Strided;
    opt_.skip = {"stride-prompt"};
    opt_.scanNs = {1000};
    EXPECT_THROW(plan(), pc::UsageError);
}

TEST_F(Plan, TracesEveryCpuCountAndSaysWhyNot)
{
    opt_.only = {"tally-serial", "tally-pthread"};
    opt_.trace = true;
    pc::Report rep = plan();
    std::string lib = (dir_ / "trace.so").string();
    pc::planTrace(opt_, rep, lib, "");
    EXPECT_EQ(rep.rows[0].traceNote, lib + " is missing");
    EXPECT_EQ(rep.rows[2].traceNote, lib + " is missing") << "@2cpu is traced too";
    std::ofstream(lib) << "x";
    // Root reads files whatever their permission bits, so the unreadable case can be shown only
    // for other users.
    if (getuid() != 0) {
        fs::permissions(lib, fs::perms::none);
        rep = plan();
        pc::planTrace(opt_, rep, lib, "");
        EXPECT_EQ(rep.rows[1].traceNote, lib + " is not readable");
        // Restored so the later plans find a readable library.
        fs::permissions(lib, fs::perms::owner_all);
    }
    rep = plan();
    pc::planTrace(opt_, rep, lib, "");
    EXPECT_TRUE(rep.rows[0].traceWanted);
    EXPECT_TRUE(rep.rows[1].traceWanted);
    EXPECT_TRUE(rep.rows[2].traceWanted) << "contention may show only at 2 CPUs";
    rep = plan();
    // With a non-empty prefix, the program is started through another executable, and the row
    // gives that as the reason it is not traced.
    rep.settings.builds[0].prefix = {"/usr/bin/env"};
    pc::planTrace(opt_, rep, lib, "");
    EXPECT_EQ(rep.rows[1].traceNote, "run through a loader");
}

struct JudgeCase {
    const char *name;
    const char *row;
    pc::ChildResult child;
    std::string out;
    pc::Outcome outcome;
    // Matched as a substring; an empty one is found in any detail.
    const char *detail; // a part of it
};

// A child that started and exited with the given status after wallMs of wall time (500 ms unless
// given).
pc::ChildResult exited(int status, double wallMs = 500)
{
    pc::ChildResult c;
    c.started = true;
    c.exitStatus = status;
    c.wallMs = wallMs;
    return c;
}

// Returns a copy with the chosen bool member set through a pointer to member, e.g. with(exited(0),
// &pc::ChildResult::timedOut).
pc::ChildResult with(pc::ChildResult c, bool pc::ChildResult::*flag)
{
    c.*flag = true;
    return c;
}

TEST(Judge, EachWayARunEnds)
{
    pc::ChildResult unstarted;
    unstarted.startError = "No such file or directory";
    pc::ChildResult killed = exited(0);
    // A status of -1 with signal 11 is a run ended by a signal, not one that exited.
    killed.exitStatus = -1;
    killed.signal = 11;
    const JudgeCase cases[] = {
        {"cannot start", "tally-serial", unstarted, "", pc::Outcome::Error, "cannot start: No such file"},
        {"timed out", "tally-serial", with(exited(0), &pc::ChildResult::timedOut), "", pc::Outcome::Timeout,
         "timed out after 9 s"},
        {"crashed", "tally-serial", killed, "", pc::Outcome::Error, "ended by signal 11"},
        {"bad status", "tally-serial", exited(3), "oops", pc::Outcome::Error, "exit status 3, printed \"oops\""},
        {"right count", "tally-serial", exited(0), "Enter the value of N:the number of prime number: 25\ntime: 0.100000 s\n",
         pc::Outcome::Pass, ""},
        {"wrong count", "tally-serial", exited(0), "Enter the value of N:the number of prime number: 24\ntime: 0.100000 s\n",
         pc::Outcome::Fail, "count 24, expected 25"},
        {"impossible time", "tally-serial", exited(0, 50),
         "Enter the value of N:the number of prime number: 25\ntime: 9.000000 s\n", pc::Outcome::Fail, "impossible time"},
        {"unreadable", "tally-serial", exited(0), "hello", pc::Outcome::Error, ""},
        {"timing only", "stride-pthread", exited(0), "need time: 120\n", pc::Outcome::TimingOnly, ""},
    };
    for (const JudgeCase &c : cases) {
        const pc::Entry &e = *pc::findEntry(c.row);
        pc::TextCollect text;
        text.text = c.out;
        // N is 100, below which there are 25 primes, hence "expected 25"; the "9" passed last
        // shows up in "timed out after 9 s", and 9 s printed against 50 ms of wall time is judged
        // impossible.
        pc::Judged j = pc::judge(e, 100, c.child, nullptr, text, "9");
        EXPECT_EQ(j.outcome, c.outcome) << c.name << ": " << j.detail;
        EXPECT_NE(j.detail.find(c.detail), std::string::npos) << c.name << ": " << j.detail;
    }
}

TEST(Judge, AListingIsJudgedByItsStreamingCheck)
{
    // A listing row is judged by the streamed ListingCheck, not by the collected text, which stays
    // empty here.
    const pc::Entry &e = *pc::findEntry("squarestep-serial");
    pc::TextCollect none;
    for (auto [out, outcome] : {std::pair<std::string, pc::Outcome>{"2 3 5 7", pc::Outcome::Pass},
                                {"2 3 5", pc::Outcome::Fail}, {"2 3 5 7 9", pc::Outcome::Fail}}) {
        // Up to 10 the listing must be exactly 2 3 5 7; a missing 7 or an extra 9 fails.
        pc::ListingCheck check(10, false);
        check.take(out.data(), out.size());
        EXPECT_EQ(pc::judge(e, 10, exited(0), &check, none, "9").outcome, outcome) << out;
    }
}

} // namespace
