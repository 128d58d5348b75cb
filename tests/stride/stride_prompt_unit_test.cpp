/*
 * stride-prompt, built again with an observer in place of the prime test,
 * run in-process: the stride partition for prompted bounds, the wide
 * cursor, the seconds line from scripted tick counts, and failed thread
 * starts and waits.
 */
#include "scan_probe.h"
#include "winapi.h"

#include <primesieve.hpp>

#include <errno.h>

#include <climits>
#include <string>
#include <vector>

// Handed to ScanProc by address; the cursor test fills it in field order as id, limit, stride,
// with limit the largest value a worker may reach.
struct ScanRange {
    int id;
    int limit;
    int stride;
};
// Tests here set it to choose the number of workers, so TearDown puts it back to 4.
extern int threadCount;
DWORD WINAPI ScanProc(LPVOID param);
bool testPrime(int x);
int stridePromptMain(); // the program's main, renamed in this build

namespace {

// Guards every g_ value below, since the wrappers run on whichever thread makes the call, workers
// included, while the test reads them afterwards.
std::mutex g_callsLock;
int g_creates = 0;
int g_failCreate = 0; // this pthread_create call fails (from 1)
// The count argument of each WaitForMultipleObjects call, in call order.
std::vector<unsigned> g_waitCounts;
bool g_failWait = false;
// Scripted tick readings; g_nextTick is the index of the next one to hand out.
std::vector<DWORD> g_ticks;
size_t g_nextTick = 0;
// At each tick reading: how far standard input had been read, and how many
// thread starts and waits had been made.
struct TickSeen {
    long inputRead;
    int creates;
    size_t waits;
};
std::vector<TickSeen> g_tickSeen;

// Puts back the state a run starts from; g_failCreate at 0 fails no start, because the first call
// already raises g_creates to 1.
void resetCalls()
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_creates = g_failCreate = 0;
    g_waitCounts.clear();
    g_failWait = false;
    g_ticks.clear();
    g_nextTick = 0;
    g_tickSeen.clear();
}

const std::string kPrompt = "Please input a number larger than 2:\n";
const std::string kPause = "Press any key to continue . . . \n";

} // namespace

extern "C" {

int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
// Counts every call, the failing one included, so after the k-th start fails g_creates is exactly
// k; that start returns EAGAIN without creating a thread.
int __wrap_pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *arg)
{
    {
        std::lock_guard<std::mutex> lock(g_callsLock);
        if (++g_creates == g_failCreate)
            return EAGAIN;
    }
    return __real_pthread_create(t, a, f, arg);
}

DWORD __real_WaitForMultipleObjects(DWORD, const HANDLE *, BOOL, DWORD);
// The real wait still runs, so the workers have finished before a forced WAIT_FAILED reaches the
// program.
DWORD __wrap_WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL all, DWORD ms)
{
    {
        std::lock_guard<std::mutex> lock(g_callsLock);
        g_waitCounts.push_back(count);
    }
    DWORD r = __real_WaitForMultipleObjects(count, handles, all, ms);
    return g_failWait ? WAIT_FAILED : r;
}

// Scripted readings; the last one repeats.
DWORD __wrap_GetTickCount(void)
{
    // Records the input position and the start and wait counts at this reading, which lets the
    // test place the clock between the other calls.
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_tickSeen.push_back({std::ftell(stdin), g_creates, g_waitCounts.size()});
    // With no script every reading is 0, so each run prints "0s!".
    if (g_ticks.empty())
        return 0;
    // The index is clamped to the last entry, so with {a, b} a third reading also gives b.
    return g_ticks[std::min(g_nextTick++, g_ticks.size() - 1)];
}

} // extern "C"

namespace {

class StridePrompt : public testing::Test {
protected:
    void SetUp() override { resetCalls(); }
    void TearDown() override
    {
        threadCount = 4;
        resetCalls();
    }
};

// Each case runs the whole program in-process with the prime test observed, checking that every
// candidate from 2 to the bound is tested once.
TEST_F(StridePrompt, EveryPromptedBoundIsCoveredOnce)
{
    struct Case { int threads; int bound; };
    const Case cases[] = {{4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7},
                          {4, 100}, {4, 1001}, {4, 65539}, {1, 10}, {3, 50}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.threads << " workers, bound " << tc.bound);
        resetCalls();
        threadCount = tc.threads;
        probe::resetTally(tc.bound);
        probe::Captured c = probe::capture(stridePromptMain, std::to_string(tc.bound) + "\n");
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(probe::partitionFault(), "");
        // Worker i starts at i + 2; with 2, only worker 0 tests anything.
        std::multiset<long long> firsts;
        // With bound 2 only worker 0 (start 2) qualifies; with bound 5 all four workers start, at
        // 2, 3, 4 and 5.
        for (int i = 0; i < tc.threads && i + 2 <= tc.bound; ++i)
            firsts.insert(i + 2);
        EXPECT_EQ(probe::g_tally.firsts, firsts);
        EXPECT_EQ(c.out, kPrompt + "The run time is:0s!\n" + kPause);
        EXPECT_EQ(c.err, "");
        // A single wait covers the handles of all started workers.
        EXPECT_EQ(g_waitCounts, std::vector<unsigned>{static_cast<unsigned>(tc.threads)});
    }
}

TEST_F(StridePrompt, CursorStepsPastTheLargestIntWithoutWrapping)
{
    // The two last candidates of a stride-4 worker below 2147483647; an int
    // cursor would overflow on the step after the second.
    probe::resetTally(0);
    ScanRange range = {2147483640, INT_MAX, 4};
    EXPECT_EQ(ScanProc(&range), 0u);
    EXPECT_EQ(probe::g_tally.outsideValues, (std::vector<long long>{2147483641, 2147483645}));
    probe::resetTally(0);
    range = {2147483645, INT_MAX, 1};
    ScanProc(&range);
    EXPECT_EQ(probe::g_tally.outsideValues, (std::vector<long long>{2147483646, 2147483647}));
}

TEST_F(StridePrompt, SecondsUseTheStreamsDefaultFormat)
{
    struct Case { DWORD start, end; const char *seconds; };
    // 0x10 - 0xFFFFFFF0 wraps to 0x20 in unsigned arithmetic, which is 32 ms, giving 0.032;
    // 123456789 ms is 123456.789 s, which six significant digits round to 123457.
    const Case cases[] = {{1000, 1016, "0.016"}, {0, 1500, "1.5"}, {7, 7, "0"},
                          {0xFFFFFFF0u, 0x10u, "0.032"}, // across the counter's wrap
                          {0, 123456789, "123457"}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.seconds);
        probe::resetTally(2);
        {
            std::lock_guard<std::mutex> lock(g_callsLock);
            g_ticks = {tc.start, tc.end};
            g_nextTick = 0;
        }
        probe::Captured c = probe::capture(stridePromptMain, "2\n");
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, kPrompt + "The run time is:" + tc.seconds + "s!\n" + kPause);
    }
}

TEST_F(StridePrompt, ReadsTheTicksAfterNAndBeforeItsCheck)
{
    // "1" is refused after the start reading has been taken; "5" runs, and
    // its end reading follows the wait.
    struct Case { const char *input; std::vector<int> creates; std::vector<size_t> waits; std::string out; };
    // "1" takes one reading and is refused; "5" takes two, the second after 4 starts and 1 wait.
    const Case cases[] = {{"1\n", {0}, {0}, kPrompt + "Wrong input\xa3\xa1\n"},
                          {"5\n", {0, 4}, {0, 1}, kPrompt + "The run time is:0s!\n" + kPause}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.input);
        resetCalls();
        probe::resetTally(5);
        probe::Captured c = probe::capture(stridePromptMain, tc.input);
        EXPECT_EQ(c.out, tc.out);
        ASSERT_EQ(g_tickSeen.size(), tc.creates.size());
        for (size_t i = 0; i < g_tickSeen.size(); ++i) {
            // A position of 1 means the digit has been consumed and the line end is still unread.
            EXPECT_EQ(g_tickSeen[i].inputRead, 1) << "reading " << i << " comes after N is read";
            EXPECT_EQ(g_tickSeen[i].creates, tc.creates[i]) << "reading " << i;
            EXPECT_EQ(g_tickSeen[i].waits, tc.waits[i]) << "reading " << i;
        }
    }
}

TEST_F(StridePrompt, FailedStartIsReportedAfterTheRunningWorkersEnded)
{
    const int bound = 100000;
    for (int k = 1; k <= threadCount; ++k) {
        SCOPED_TRACE(testing::Message() << "start " << k << " fails");
        resetCalls();
        g_failCreate = k;
        probe::resetTally(bound);
        probe::Captured c = probe::capture(stridePromptMain, std::to_string(bound) + "\n");
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.out, kPrompt) << "no time and no pause";
        EXPECT_EQ(c.err, "stride-prompt: cannot start worker thread " + std::to_string(k - 1) + "\n");
        EXPECT_EQ(g_creates, k) << "no start is tried after a failed one";
        long long tested = 0;
        // Workers 0 to k-2 ran; worker i tests i+2, i+2+threadCount and so on up to the bound.
        // With bound 100000 and 4 workers, worker 0 tests (99998)/4+1 = 25000 numbers.
        for (int i = 0; i < k - 1; ++i)
            tested += (bound - (i + 2)) / threadCount + 1;
        EXPECT_EQ(probe::testedCount(), tested);
        // When the first start fails no worker exists, so no wait is made; otherwise one wait
        // covers the k-1 that did start.
        if (k == 1)
            EXPECT_TRUE(g_waitCounts.empty());
        else
            EXPECT_EQ(g_waitCounts, std::vector<unsigned>{static_cast<unsigned>(k - 1)});
    }
}

TEST_F(StridePrompt, FailedWaitIsReportedWithoutATime)
{
    // The threadsafe style reruns the test body in the child, so the settings below apply there
    // too; the child must exit with 1 and end stderr with the message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    probe::resetTally(1000);
    g_failWait = true;
    probe::feedStdin("1000\n");
    EXPECT_EXIT(stridePromptMain(), testing::ExitedWithCode(1),
                "stride-prompt: cannot wait for the worker threads\n$");
}

// Checks testPrime against primesieve's list for 2 to 200000, then against the largest int, which
// is prime, and the value just below it, which is not.
TEST(StridePromptTest, AgreesWithPrimesieve)
{
    std::vector<int> primes;
    primesieve::generate_primes(2, 200000, &primes);
    std::vector<int> found;
    for (int x = 2; x <= 200000; ++x)
        if (testPrime(x))
            found.push_back(x);
    EXPECT_EQ(found, primes);
    EXPECT_TRUE(testPrime(2147483647));
    EXPECT_FALSE(testPrime(2147483646));
}

} // namespace
