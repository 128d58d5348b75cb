// The lock and thread trace (bin/prime-trace.so) preloaded into fixtures
// whose starts, acquisitions, forced waits and split of CPU time are known,
// and into programs of the suite whose lock holds the pools tests pin down.
#include "harness.h"
#include "threadspy.h"

#include <dirent.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string FIXTURE = "lockfixture";
const long long HOLD_NS = 20 * 1000000LL; // the fixture's HOLD_MS

// splitfixture's design: per batch the main thread does 3 shares alone,
// then 4 workers do 2, 2, 6 and 2, and count themselves out under a mutex
// that the main thread gives up in a condition wait meanwhile.
const std::string SPLIT = "splitfixture";
const int WORKERS = 4;
const int BUSY_WORKER = 2;
const double BUSY_RATIO = 6.0 / 2.0;
const double SERIAL_SHARE = 3.0 / (3 + 6 + 2 + 2 + 2);
const int SPLIT_ACQUISITIONS = 1 + WORKERS; // a batch's
const long long LEAVE_NS = 20 * 1000000LL; // its LEAVE_MS

const int KEPT_THREADS = 4096; // the trace's bound on thread lines

struct ThreadLine {
    long long index = -1;
    long long slot = -2;
    long long cpuNs = -2;
    long long ended = -1;
};

struct LockLine {
    long long index = -1;
    long long acquisitions = -1;
    long long contended = -1;
    long long waitNs = -1;
    long long holdNs = -1;
    long long writingNs = -1;
    std::string name;
};

struct Trace {
    long long starts = -1;
    long long acquisitions = -1;
    long long contended = -1;
    long long waitNs = -1;
    long long mainCpuNs = -2;
    long long holdNs = -1;
    long long notEnded = -1;
    long long writingNs = -1;
    long long aloneNs = -2; // the main thread's CPU while no other thread was alive
    std::vector<LockLine> locks;
    std::vector<ThreadLine> threads;
};

struct Traced {
    harness::RunResult run;
    bool written = false; // the file holds a well-formed trace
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

const char *COUNTS_LINE = "thread_starts=%lld lock_acquisitions=%lld contended=%lld lock_wait_ns=%lld\n";
const char *CPU_LINE =
    "main_cpu_ns=%lld lock_hold_ns=%lld threads_not_ended=%lld lock_hold_writing_ns=%lld main_alone_cpu_ns=%lld\n";
const char *LOCK_LINE = "lock index=%lld acquisitions=%lld contended=%lld wait_ns=%lld "
                        "hold_ns=%lld hold_writing_ns=%lld name=%n";
const char *THREAD_LINE = "thread index=%lld slot=%lld cpu_ns=%lld ended=%lld\n";

// The whole file must be in the documented format, byte for byte: the
// counts line, the CPU and hold line, the lock lines numbered from 0, then
// thread lines numbered from 0.
bool parseTrace(const std::string &all, Trace *t)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            return false; // every line ends with a line feed
        lines.push_back(all.substr(at, end + 1 - at));
        at = end + 1;
    }
    if (lines.size() < 2 ||
        sscanf(lines[0].c_str(), COUNTS_LINE, &t->starts, &t->acquisitions, &t->contended,
               &t->waitNs) != 4 ||
        sscanf(lines[1].c_str(), CPU_LINE, &t->mainCpuNs, &t->holdNs, &t->notEnded,
               &t->writingNs, &t->aloneNs) != 5)
        return false;
    size_t i = 2;
    for (; i < lines.size() && lines[i].compare(0, 5, "lock ") == 0; ++i) {
        LockLine l;
        int nameAt = -1;
        if (sscanf(lines[i].c_str(), LOCK_LINE, &l.index, &l.acquisitions, &l.contended,
                   &l.waitNs, &l.holdNs, &l.writingNs, &nameAt) != 6 ||
            nameAt < 0 || l.index != static_cast<long long>(i - 2))
            return false;
        l.name = lines[i].substr(nameAt, lines[i].size() - 1 - nameAt);
        t->locks.push_back(l);
    }
    for (; i < lines.size(); ++i) {
        ThreadLine l;
        if (sscanf(lines[i].c_str(), THREAD_LINE, &l.index, &l.slot, &l.cpuNs, &l.ended) != 4 ||
            l.index != static_cast<long long>(t->threads.size()))
            return false;
        t->threads.push_back(l);
    }
    char buf[600];
    std::string again;
    snprintf(buf, sizeof buf, COUNTS_LINE, t->starts, t->acquisitions, t->contended, t->waitNs);
    again += buf;
    snprintf(buf, sizeof buf, CPU_LINE, t->mainCpuNs, t->holdNs, t->notEnded, t->writingNs, t->aloneNs);
    again += buf;
    for (const LockLine &l : t->locks) {
        int n = 0;
        snprintf(buf, sizeof buf, LOCK_LINE, l.index, l.acquisitions, l.contended, l.waitNs,
                 l.holdNs, l.writingNs, &n);
        again += buf + l.name + "\n";
    }
    for (const ThreadLine &l : t->threads) {
        snprintf(buf, sizeof buf, THREAD_LINE, l.index, l.slot, l.cpuNs, l.ended);
        again += buf;
    }
    return all == again;
}

// The lock lines' sums must be the totals (no test here has more mutexes
// than the trace lists apart).
void expectLocksSumToTotals(const Trace &t, const std::string &what)
{
    LockLine sum{0, 0, 0, 0, 0, 0, ""};
    for (const LockLine &l : t.locks) {
        sum.acquisitions += l.acquisitions;
        sum.contended += l.contended;
        sum.waitNs += l.waitNs;
        sum.holdNs += l.holdNs;
        sum.writingNs += l.writingNs;
        EXPECT_LE(l.writingNs, l.holdNs) << what << ", " << l.name;
        EXPECT_FALSE(l.name.empty()) << what;
    }
    EXPECT_EQ(sum.acquisitions, t.acquisitions) << what;
    EXPECT_EQ(sum.contended, t.contended) << what;
    // Ticks turned into nanoseconds one sum at a time: a few ns apart.
    EXPECT_NEAR(sum.waitNs, t.waitNs, 1000) << what;
    EXPECT_NEAR(sum.holdNs, t.holdNs, 1000) << what;
    EXPECT_NEAR(sum.writingNs, t.writingNs, 1000) << what;
}

bool readTrace(const std::string &path, Trace *t)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseTrace(all, t);
}

// A fresh folder per run, so that a file left by nobody cannot pass; it
// goes with everything in it.
class TraceDir {
public:
    TraceDir()
    {
        char tmpl[] = "/tmp/prime-trace-XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TraceDir()
    {
        for (const std::string &f : files())
            unlink((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const std::string &name = "trace") const { return dir_ + "/" + name; }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string dir_;
};

// Pins the calling thread, and so the programs it starts, to one CPU of
// those it may use; gives the others back at the end of the scope.
class OneCpu {
public:
    OneCpu()
    {
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
        }
    }
    ~OneCpu()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool pinned() const { return pinned_; }

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

// Runs an executable with the trace preloaded, writing to PRIME_TRACE_OUT
// = out (default: a fresh file, read back into the result).
Traced runTraced(const std::string &path, std::vector<std::string> args,
                 const std::string &out = "")
{
    TraceDir dir;
    harness::RunOptions o;
    o.native = true;
    o.args = std::move(args);
    o.stdinMode = harness::Stdin::DevNull;
    o.env = {{"LD_PRELOAD", PRIME_TRACE_PATH}, {"PRIME_TRACE_OUT", out.empty() ? dir.path() : out}};
    Traced t;
    double start = nowSeconds();
    t.run = harness::runPath(path, o);
    t.seconds = nowSeconds() - start;
    t.written = readTrace(dir.path(), &t.trace);
    return t;
}

Traced runFixture(int n, int k, const std::string &ending = "return")
{
    return runTraced(harness::helperPath(FIXTURE),
                     {std::to_string(n), std::to_string(k), ending});
}

Traced runSplit(int scale, int batches, const std::string &ending)
{
    return runTraced(harness::helperPath(SPLIT),
                     {std::to_string(scale), std::to_string(batches), ending});
}

bool ranWell(const Traced &t)
{
    return t.run.exited() && t.run.exitStatus == 0;
}

long long notEndedLines(const Trace &t)
{
    return std::count_if(t.threads.begin(), t.threads.end(),
                         [](const ThreadLine &l) { return l.ended == 0; });
}

TEST(TraceFixture, CountsStartsAcquisitionsWaitsAndHolds)
{
    SUITE_REQUIRE_TRACE();
    // Every worker's first lock is provably contended and waits at least
    // HOLD_NS, and the main thread holds the mutex that long; the later
    // locks may or may not be contended. Holds never overlap: one mutex
    // at a time, the others only after the joins.
    struct Row {
        int n, k;
    };
    for (Row row : {Row{1, 1}, Row{3, 1}, Row{4, 200}}) {
        Traced t = runFixture(row.n, row.k);
        std::string what = "N=" + std::to_string(row.n) + " K=" + std::to_string(row.k);
        ASSERT_TRUE(ranWell(t)) << what << "\n" << harness::describe(t.run);
        ASSERT_TRUE(t.written) << what;
        EXPECT_EQ(t.trace.starts, row.n) << what << ": the failed start must not count";
        EXPECT_EQ(t.trace.acquisitions, row.n * row.k + 6) << what;
        EXPECT_GE(t.trace.contended, row.n) << what;
        EXPECT_LE(t.trace.contended, row.n * row.k) << what;
        EXPECT_GE(t.trace.waitNs, row.n * HOLD_NS) << what;
        EXPECT_LE(t.trace.waitNs, static_cast<long long>(row.n * t.seconds * 1e9)) << what;
        EXPECT_GE(t.trace.holdNs, HOLD_NS) << what;
        EXPECT_LE(t.trace.holdNs, static_cast<long long>(t.seconds * 1e9)) << what;
        EXPECT_GT(t.trace.mainCpuNs, 0) << what;

        // Apart: the main mutex, first taken in main, has every wait and
        // the long hold; the recursive and the error-checking mutexes
        // follow with their own few acquisitions. Nothing was written.
        ASSERT_EQ(t.trace.locks.size(), 3u) << what;
        expectLocksSumToTotals(t.trace, what);
        const LockLine &first = t.trace.locks[0];
        EXPECT_EQ(first.name, "main") << what;
        EXPECT_EQ(first.acquisitions, row.n * row.k + 3) << what;
        EXPECT_EQ(first.contended, t.trace.contended) << what;
        EXPECT_GE(first.holdNs, HOLD_NS) << what;
        EXPECT_EQ(t.trace.locks[1].acquisitions, 2) << what;
        EXPECT_EQ(t.trace.locks[2].acquisitions, 1) << what;
        EXPECT_EQ(t.trace.writingNs, 0) << what;

        // The failed start has no line; the workers all ran at once, so
        // each has a position of its own.
        ASSERT_EQ(t.trace.threads.size(), static_cast<size_t>(row.n)) << what;
        EXPECT_EQ(t.trace.notEnded, 0) << what;
        for (const ThreadLine &l : t.trace.threads) {
            EXPECT_EQ(l.slot, l.index) << what;
            EXPECT_EQ(l.ended, 1) << what;
            EXPECT_GT(l.cpuNs, 0) << what;
        }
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
            EXPECT_EQ(t.trace.threads.size(), 2u) << row.ending;
        }
    }

    // A file that cannot be written leaves the program as it was.
    Traced t = runTraced(harness::helperPath(FIXTURE), {"2", "3"}, "/nonexistent/folder/trace");
    EXPECT_TRUE(ranWell(t) && t.run.err.empty()) << harness::describe(t.run);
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

// Two mutexes at rates 2000 times apart: each has its own count, in the
// order of their first use, named by the function that takes them, or by
// that order where the program has no symbols.
TEST(TraceLocks, CountsEachMutexApartAndNamesIt)
{
    SUITE_REQUIRE_TRACE();
    struct Row {
        const char *program;
        const char *seldom, *often;
    };
    for (Row row : {Row{"locksapart", "takeSeldom", "takeOften"},
                    Row{"locksapart-stripped", "lock 1", "lock 2"}}) {
        Traced t = runTraced(harness::helperPath(row.program), {"rates"});
        ASSERT_TRUE(ranWell(t)) << row.program << "\n" << harness::describe(t.run);
        ASSERT_TRUE(t.written) << row.program;
        ASSERT_EQ(t.trace.locks.size(), 2u) << row.program;
        expectLocksSumToTotals(t.trace, row.program);
        EXPECT_EQ(t.trace.locks[0].name, row.seldom) << row.program;
        EXPECT_EQ(t.trace.locks[0].acquisitions, 10) << row.program;
        EXPECT_EQ(t.trace.locks[1].name, row.often) << row.program;
        EXPECT_EQ(t.trace.locks[1].acquisitions, 20000) << row.program;
        for (const LockLine &l : t.trace.locks) {
            EXPECT_EQ(l.contended, 0) << row.program << ": one thread takes each";
            EXPECT_GT(l.holdNs, 0) << row.program;
        }
        EXPECT_GT(t.trace.locks[1].holdNs, t.trace.locks[0].holdNs) << row.program;
    }
}

// A thread that writes into a slow pipe with its mutex held waits for the
// reader (some 120 ms by design) inside its hold, by printf as by write;
// one that prints after it let go holds the mutex for moments, and none of
// its hold is writing.
TEST(TraceLocks, TimesWritingUnderALockApart)
{
    SUITE_REQUIRE_TRACE();
    const long long BLOCKED_NS = 60 * 1000000LL; // half the design's wait
    struct Row {
        const char *mode;
        bool underLock;
    };
    for (Row row : {Row{"inside", true}, Row{"write", true}, Row{"outside", false}}) {
        Traced t = runTraced(harness::helperPath("locksapart"), {"print", row.mode});
        ASSERT_TRUE(ranWell(t)) << row.mode << "\n" << harness::describe(t.run);
        ASSERT_TRUE(t.written) << row.mode;
        ASSERT_EQ(t.trace.locks.size(), 1u) << row.mode;
        expectLocksSumToTotals(t.trace, row.mode);
        const LockLine &l = t.trace.locks[0];
        EXPECT_EQ(l.name, "printer") << row.mode;
        EXPECT_EQ(l.acquisitions, 4000) << row.mode;
        if (row.underLock) {
            EXPECT_GE(l.writingNs, BLOCKED_NS) << row.mode;
            EXPECT_GE(l.writingNs, l.holdNs / 2) << row.mode << ": the hold is mostly writing";
        } else {
            EXPECT_EQ(l.writingNs, 0) << row.mode;
            EXPECT_LT(l.holdNs, BLOCKED_NS) << row.mode;
        }
    }
}

// The fixture untraced, every way: the sanitizer builds check it for races.
TEST(TraceLocks, TheFixtureRunsCleanWithoutTheTrace)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"rates"}, {"print", "inside"},
                                          {"print", "write"}, {"print", "outside"}}) {
        harness::RunOptions o;
        o.native = true;
        o.args = args;
        o.stdinMode = harness::Stdin::DevNull;
        harness::RunResult r = harness::runPath(harness::helperPath("locksapart"), o);
        EXPECT_TRUE(r.exited() && r.exitStatus == 0 && r.out.empty() && r.err.empty())
            << args.back() << "\n" << harness::describe(r);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// On one CPU, the busiest worker's CPU time must be three times each
// other's and the main thread's a fifth of all, however the workers and
// the main thread end, and the positions must come back the same in every
// batch. The split is judged by the median batch: a virtual machine's
// host can add tens of ms to a thread's CPU time at any moment, which a
// worker near its end cannot make up for. The mutex is only held for
// moments: a hold that ran on through the condition waits would be about
// as long as the workers' run.
TEST(TraceSplit, CpuTimesShowTheSerialPartAndTheUnevenSplit)
{
    SUITE_REQUIRE_TRACE();
    const int batches = 5;
    for (const char *ending : {"return", "pthread_exit", "main_exit"}) {
        std::string what = ending;
        OneCpu pin;
        ASSERT_TRUE(pin.pinned()) << "cannot pin to one CPU";
        Traced t = runSplit(8, batches, ending);
        ASSERT_TRUE(ranWell(t)) << what << "\n" << harness::describe(t.run);
        ASSERT_TRUE(t.written) << what;
        EXPECT_EQ(t.trace.starts, WORKERS * batches) << what;
        EXPECT_EQ(t.trace.acquisitions, SPLIT_ACQUISITIONS * batches) << what;
        ASSERT_EQ(t.trace.threads.size(), static_cast<size_t>(WORKERS * batches)) << what;
        EXPECT_EQ(t.trace.notEnded, 0) << what;

        double workers = 0;
        std::vector<double> ratios;
        for (int b = 0; b < batches; ++b) {
            double busy = 0, others = 0;
            for (int k = 0; k < WORKERS; ++k) {
                const ThreadLine &l = t.trace.threads[b * WORKERS + k];
                EXPECT_EQ(l.slot, k) << what << ", batch " << b;
                EXPECT_EQ(l.ended, 1) << what << ", batch " << b;
                ASSERT_GT(l.cpuNs, 0) << what << ", batch " << b << ", worker " << k;
                (k == BUSY_WORKER ? busy : others) += l.cpuNs;
                workers += l.cpuNs;
            }
            ratios.push_back(busy / (others / (WORKERS - 1)));
        }
        EXPECT_NEAR(median(ratios), BUSY_RATIO, 0.15 * BUSY_RATIO) << what;
        ASSERT_GT(t.trace.mainCpuNs, 0) << what;
        double serial = t.trace.mainCpuNs / (t.trace.mainCpuNs + workers);
        EXPECT_GT(serial, 0.7 * SERIAL_SHARE) << what;
        EXPECT_LT(serial, 1.4 * SERIAL_SHARE) << what;
        // The main thread works only while its workers are not alive: its
        // CPU time alone is nearly all of it.
        EXPECT_GE(t.trace.aloneNs, 0.8 * t.trace.mainCpuNs) << what;
        EXPECT_LE(t.trace.aloneNs, t.trace.mainCpuNs) << what;
        EXPECT_GT(t.trace.holdNs, 0) << what;
        EXPECT_LT(t.trace.holdNs, 0.05 * workers) << what;
    }
}

// The fixture itself, untraced: every way of ending it runs clean, under
// the sanitizers too (where the trace cannot be preloaded).
TEST(TraceSplit, TheFixtureRunsCleanWithoutTheTrace)
{
    for (const char *ending : {"return", "pthread_exit", "main_exit", "leave", "spawn"}) {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's runtime never lets a process end once its main
        // thread has called pthread_exit.
        if (std::string(ending) == "main_exit")
            continue;
#endif
        harness::RunOptions o;
        o.native = true;
        o.args = {"1", "2", ending};
        o.stdinMode = harness::Stdin::DevNull;
        harness::RunResult r = harness::runPath(harness::helperPath(SPLIT), o);
        EXPECT_TRUE(r.exited() && r.exitStatus == 0 && r.out.empty() && r.err.empty())
            << ending << "\n" << harness::describe(r);
    }
}

TEST(TraceSplit, AThreadStillRunningAtExitIsReadFromOutside)
{
    SUITE_REQUIRE_TRACE();
    Traced t = runSplit(1, 1, "leave");
    ASSERT_TRUE(ranWell(t)) << harness::describe(t.run);
    ASSERT_TRUE(t.written);
    ASSERT_EQ(t.trace.threads.size(), static_cast<size_t>(WORKERS + 1));
    EXPECT_EQ(t.trace.notEnded, 1);
    EXPECT_EQ(notEndedLines(t.trace), 1);
    const ThreadLine &left = t.trace.threads.back();
    EXPECT_EQ(left.ended, 0);
    EXPECT_EQ(left.slot, 0) << "the workers before it had all ended";
    EXPECT_GE(left.cpuNs, LEAVE_NS);
    EXPECT_LE(left.cpuNs, static_cast<long long>(t.seconds * 1e9));
}

// Past the bound, threads still start and count, but have no line.
TEST(TraceSplit, KeepsALineForTheFirstThreadsOnly)
{
    SUITE_REQUIRE_TRACE();
    const int batches = KEPT_THREADS / WORKERS + 2;
    Traced t = runSplit(0, batches, "return");
    ASSERT_TRUE(ranWell(t)) << harness::describe(t.run);
    ASSERT_TRUE(t.written);
    EXPECT_EQ(t.trace.starts, WORKERS * batches);
    ASSERT_EQ(t.trace.threads.size(), static_cast<size_t>(KEPT_THREADS));
    EXPECT_EQ(t.trace.notEnded, 0);
    for (const ThreadLine &l : t.trace.threads) {
        // Workers with nothing to do may end before the next one starts.
        EXPECT_GE(l.slot, 0);
        EXPECT_LT(l.slot, WORKERS);
        EXPECT_EQ(l.ended, 1);
    }
}

// With "%p", a program and the copy of itself it starts (fork and exec)
// each write their own file, named after their own process id.
TEST(TraceSplit, PercentPGivesEachProcessItsOwnFile)
{
    SUITE_REQUIRE_TRACE();
    TraceDir dir;
    Traced t = runTraced(harness::helperPath(SPLIT), {"1", "1", "spawn"}, dir.path("trace.%p"));
    ASSERT_TRUE(ranWell(t)) << harness::describe(t.run);
    std::vector<std::string> files = dir.files();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string &f : files) {
        ASSERT_EQ(f.compare(0, 6, "trace."), 0) << f;
        EXPECT_EQ(f.find_first_not_of("0123456789", 6), std::string::npos) << f;
        Trace trace;
        ASSERT_TRUE(readTrace(dir.path(f), &trace)) << f;
        EXPECT_EQ(trace.starts, WORKERS) << f;
        EXPECT_EQ(trace.threads.size(), static_cast<size_t>(WORKERS)) << f;
    }
}

TEST(TraceSuite, CountsAPoolsCursorAndTheWindowsLayersBookkeeping)
{
    SUITE_REQUIRE_TRACE();
    // N - 3 draws that hand out a number and 5 that end a worker: N + 2
    // holds of the cursor's lock. The Windows-call layer adds 25 of its own
    // bookkeeping lock for 5 threads: one per start (the thread id), one
    // per thread end, two per wait (the wait and the join's relock) and one
    // per handle closed. pool-pthread's workers end by pthread_exit, the
    // layer's through its own start routine: either way each has a line
    // and its CPU time.
    struct Row {
        const char *program;
        long long acquisitions;
    };
    for (Row row : {Row{"pool-pthread", 1002}, Row{"pool-winapi", 1002 + 25}}) {
        Traced t = runTraced(std::string(PROGRAM_DIR) + "/" + row.program, {"1000"});
        ASSERT_TRUE(ranWell(t)) << row.program << "\n" << harness::describe(t.run);
        ASSERT_TRUE(t.written) << row.program;
        EXPECT_EQ(t.trace.starts, 5) << row.program;
        EXPECT_EQ(t.trace.acquisitions, row.acquisitions) << row.program;
        EXPECT_LE(t.trace.contended, t.trace.acquisitions) << row.program;
        EXPECT_GE(t.trace.waitNs, 0) << row.program;
        EXPECT_GT(t.trace.holdNs, 0) << row.program;
        EXPECT_LE(t.trace.holdNs, static_cast<long long>(t.seconds * 1e9)) << row.program;
        EXPECT_GT(t.trace.mainCpuNs, 0) << row.program;
        // The cursor's lock (a critical section of the layer is one
        // mutex) is named by the pool's function that takes it; the
        // layer's own lock is a second one.
        expectLocksSumToTotals(t.trace, row.program);
        ASSERT_EQ(t.trace.locks.size(), row.acquisitions == 1002 ? 1u : 2u) << row.program;
        auto cursor = std::find_if(t.trace.locks.begin(), t.trace.locks.end(), [](const LockLine &l) {
            return l.name.find("primeJudge") != std::string::npos;
        });
        ASSERT_NE(cursor, t.trace.locks.end()) << row.program;
        EXPECT_EQ(cursor->acquisitions, 1002) << row.program;
        ASSERT_EQ(t.trace.threads.size(), 5u) << row.program;
        EXPECT_EQ(t.trace.notEnded, 0) << row.program;
        for (const ThreadLine &l : t.trace.threads) {
            EXPECT_EQ(l.ended, 1) << row.program;
            EXPECT_GT(l.cpuNs, 0) << row.program;
            EXPECT_GE(l.slot, 0) << row.program;
            EXPECT_LT(l.slot, 5) << row.program;
        }
    }
}

} // namespace
