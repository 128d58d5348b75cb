// The lock and thread trace (bin/prime-trace.so) preloaded into a fixture
// whose starts, acquisitions and forced waits are known, and into programs
// of the suite whose lock holds the pools tests pin down.
#include "harness.h"
#include "threadspy.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string FIXTURE = "lockfixture";
const long long HOLD_NS = 20 * 1000000LL; // the fixture's HOLD_MS

struct Trace {
    long long starts = -1;
    long long acquisitions = -1;
    long long contended = -1;
    long long waitNs = -1;
};

struct Traced {
    harness::RunResult run;
    bool written = false; // the file holds exactly one well-formed line
    Trace trace;
    double seconds = 0;   // wall time of the whole run
};

bool traceUsable()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false; // a sanitizer's runtime must come first in the library order
#else
    return access(PRIME_TRACE_PATH, R_OK) == 0;
#endif
}

#define SUITE_REQUIRE_TRACE()                                                \
    do {                                                                     \
        if (!traceUsable())                                                  \
            GTEST_SKIP() << "the trace is only preloaded into plain builds"; \
    } while (0)

double nowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The whole file must be the one documented line, byte for byte.
bool readTrace(const std::string &path, Trace *t)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char *format = "thread_starts=%lld lock_acquisitions=%lld contended=%lld lock_wait_ns=%lld\n";
    if (sscanf(all.c_str(), format, &t->starts, &t->acquisitions, &t->contended, &t->waitNs) != 4)
        return false;
    char again[200];
    snprintf(again, sizeof again, format, t->starts, t->acquisitions, t->contended, t->waitNs);
    return all == again;
}

// A fresh folder per run, so that a file left by nobody cannot pass.
class TraceOut {
public:
    TraceOut()
    {
        char tmpl[] = "/tmp/prime-trace-XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TraceOut()
    {
        unlink(path().c_str());
        rmdir(dir_.c_str());
    }
    std::string path() const { return dir_ + "/trace"; }

private:
    std::string dir_;
};

// Runs an executable of the build with the trace preloaded.
Traced runTraced(const std::string &path, std::vector<std::string> args,
                 const std::string &out = "")
{
    TraceOut file;
    harness::RunOptions o;
    o.native = true;
    o.args = std::move(args);
    o.stdinMode = harness::Stdin::DevNull;
    o.env = {{"LD_PRELOAD", PRIME_TRACE_PATH},
             {"PRIME_TRACE_OUT", out.empty() ? file.path() : out}};
    Traced t;
    double start = nowSeconds();
    t.run = harness::runPath(path, o);
    t.seconds = nowSeconds() - start;
    t.written = readTrace(file.path(), &t.trace);
    return t;
}

Traced runFixture(int n, int k, const std::string &ending = "return")
{
    return runTraced(harness::helperPath(FIXTURE),
                     {std::to_string(n), std::to_string(k), ending});
}

TEST(TraceFixture, CountsStartsAcquisitionsAndForcedWaits)
{
    SUITE_REQUIRE_TRACE();
    // Every worker's first lock is provably contended and waits at least
    // HOLD_NS; the later ones may or may not be.
    struct Row {
        int n, k;
    };
    for (Row row : {Row{1, 1}, Row{3, 1}, Row{4, 200}}) {
        Traced t = runFixture(row.n, row.k);
        std::string what = "N=" + std::to_string(row.n) + " K=" + std::to_string(row.k);
        ASSERT_TRUE(t.run.exited() && t.run.exitStatus == 0) << what << "\n" << harness::describe(t.run);
        ASSERT_TRUE(t.written) << what;
        EXPECT_EQ(t.trace.starts, row.n) << what << ": the failed start must not count";
        EXPECT_EQ(t.trace.acquisitions, row.n * row.k + 6) << what;
        EXPECT_GE(t.trace.contended, row.n) << what;
        EXPECT_LE(t.trace.contended, row.n * row.k) << what;
        EXPECT_GE(t.trace.waitNs, row.n * HOLD_NS) << what;
        EXPECT_LE(t.trace.waitNs, static_cast<long long>(row.n * t.seconds * 1e9)) << what;
    }
}

TEST(TraceFixture, WritesAtEveryNormalExitAndOnlyThen)
{
    SUITE_REQUIRE_TRACE();
    struct Row {
        const char *ending;
        int status;
        bool written;
    };
    for (Row row : {Row{"return", 0, true}, Row{"exit", 3, true}, Row{"_exit", 4, false}}) {
        Traced t = runFixture(2, 3, row.ending);
        ASSERT_TRUE(t.run.exited()) << row.ending << "\n" << harness::describe(t.run);
        EXPECT_EQ(t.run.exitStatus, row.status) << row.ending;
        EXPECT_EQ(t.run.err, "") << row.ending;
        EXPECT_EQ(t.written, row.written) << row.ending;
        if (row.written) {
            EXPECT_EQ(t.trace.acquisitions, 2 * 3 + 6) << row.ending;
        }
    }

    // A file that cannot be written leaves the program as it was.
    Traced t = runTraced(harness::helperPath(FIXTURE), {"2", "3"}, "/nonexistent/folder/trace");
    EXPECT_TRUE(t.run.exited() && t.run.exitStatus == 0 && t.run.err.empty())
        << harness::describe(t.run);
}

// The tests' threadspy is the same interposer: it must see the fixture's
// acquisitions mutex by mutex, and count the failed start as a try.
TEST(TraceFixture, TheSpyBuildCountsTheSameAcquisitionsPerMutex)
{
    if (!harness::spyAvailable())
        GTEST_SKIP() << "needs the thread interposer";
    harness::RunOptions o;
    o.args = {"3", "5"};
    harness::SpyReport report;
    harness::RunResult r = harness::runSpiedPath(harness::helperPath(FIXTURE), o, "", &report);
    ASSERT_TRUE(r.exited() && r.exitStatus == 0) << harness::describe(r);
    EXPECT_EQ(report.starts, 3 + 1);
    EXPECT_EQ(report.failed, 0);
    // The main mutex: the first lock, 3 x 5 by the workers, a trylock and
    // a timedlock; then the recursive mutex twice and the checking one once.
    EXPECT_EQ(report.mutexCounts, (std::vector<long>{3 * 5 + 3, 2, 1}));
}

TEST(TraceSuite, CountsAPoolsCursorAndTheWindowsLayersBookkeeping)
{
    SUITE_REQUIRE_TRACE();
    // N - 3 draws that hand out a number and 5 that end a worker: N + 2
    // holds of the cursor's lock. The Windows-call layer adds 25 of its own
    // bookkeeping lock for 5 threads: one per start (the thread id), one
    // per thread end, two per wait (the wait and the join's relock) and one
    // per handle closed.
    struct Row {
        const char *program;
        long long acquisitions;
    };
    for (Row row : {Row{"pool-pthread", 1002}, Row{"pool-winapi", 1002 + 25}}) {
        Traced t = runTraced(std::string(PROGRAM_DIR) + "/" + row.program, {"1000"});
        ASSERT_TRUE(t.run.exited() && t.run.exitStatus == 0) << row.program << "\n"
                                                              << harness::describe(t.run);
        ASSERT_TRUE(t.written) << row.program;
        EXPECT_EQ(t.trace.starts, 5) << row.program;
        EXPECT_EQ(t.trace.acquisitions, row.acquisitions) << row.program;
        EXPECT_LE(t.trace.contended, t.trace.acquisitions) << row.program;
        EXPECT_GE(t.trace.waitNs, 0) << row.program;
    }
}

} // namespace
