// What a pool hands out and where it reads its clock, checked in the test
// build of each of the four pools: an observer stands in for the prime
// test (POOL_OBSERVER=observeTested, POOL_COUNTER=countDivision), the clock
// is the scripted one, and the waits for the workers are counted through
// a link-time wrap. Needs program_unit.h first (program_main, N).
#ifndef PRIMESUITE_TEST_POOL_WORKLOAD_H
#define PRIMESUITE_TEST_POOL_WORKLOAD_H

#include "scripted_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace poolwork {
struct Observed {
    std::mutex lock;
    std::vector<int> tested;           // every number handed to the test
    std::set<std::thread::id> testers; // the threads that tested them
};
// Never destroyed: after a failed start the pthread pools exit while the
// workers already started may still be testing.
inline Observed &observed = *new Observed;
inline long divisions = 0;        // of tests called by the test itself
inline std::atomic<int> waits{0}; // waits for a worker that returned
} // namespace poolwork

int observeTested(int x)
{
    std::lock_guard<std::mutex> hold(poolwork::observed.lock);
    poolwork::observed.tested.push_back(x);
    poolwork::observed.testers.insert(std::this_thread::get_id());
    return 0;
}

void countDivision()
{
    ++poolwork::divisions;
}

#ifdef WINDOWS_THREADS
extern "C" DWORD __real_WaitForSingleObject(HANDLE, DWORD);
extern "C" DWORD __wrap_WaitForSingleObject(HANDLE handle, DWORD ms)
{
    DWORD r = __real_WaitForSingleObject(handle, ms);
    ++poolwork::waits;
    return r;
}
#else
extern "C" int __real_pthread_join(pthread_t, void **);
extern "C" int __wrap_pthread_join(pthread_t thread, void **result)
{
    int r = __real_pthread_join(thread, result);
    ++poolwork::waits;
    return r;
}
#endif

// Runs the program on its argument with standard output captured.
inline int runPool(const std::string &name, const std::string &bound, std::string *out)
{
    std::string program = name, arg = bound;
    char *argv[] = {&program[0], &arg[0], nullptr};
    poolwork::observed.tested.clear();
    poolwork::observed.testers.clear();
    poolwork::waits = 0;
    startfailure::reset(0);
    testing::internal::CaptureStdout();
    int status = program_main(2, argv);
    *out = testing::internal::GetCapturedStdout();
    return status;
}

// The numbers start..bound-1 are handed out, each once, to the 5 workers
// only; a bound at or below the start hands out nothing. cursor is the
// program's cursor global.
inline void expectEachNumberHandedOutOnce(const std::string &name, int start, const int &cursor)
{
    for (int bound : {start, start + 1, start + 2, start - 1, 0, -5, 1000, 30001}) {
        SCOPED_TRACE(name + " " + std::to_string(bound));
        std::string out;
        ASSERT_EQ(runPool(name, std::to_string(bound), &out), 0);
        std::vector<int> want;
        for (int x = start; x < bound; ++x)
            want.push_back(x);
        std::vector<int> got = poolwork::observed.tested;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(startfailure::starts, 5);
        EXPECT_EQ(poolwork::waits, 5);
        EXPECT_LE(poolwork::observed.testers.size(), 5u);
        EXPECT_EQ(poolwork::observed.testers.count(std::this_thread::get_id()), 0u) << "tested by main";
        EXPECT_EQ(cursor, std::max(bound, start));
    }
}

// The clock is read first, before N is read, and again once all five
// workers have been waited for; the seconds printed are the difference.
inline void expectClockReadBeforeN(const std::string &name, const std::string &endOfText)
{
    struct Seen {
        int n;
        int waits;
    };
    std::vector<Seen> seen;
    fakeclock::script({5000, 6234});
    fakeclock::onRead([&seen] { seen.push_back({N, poolwork::waits.load()}); });
    N = -777; // not a bound the run reads
    std::string out;
    EXPECT_EQ(runPool(name, "1000", &out), 0);
    fakeclock::script({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].n, -777) << "the start reading comes before N is read";
    EXPECT_EQ(seen[0].waits, 0);
    EXPECT_EQ(seen[1].n, 1000);
    EXPECT_EQ(seen[1].waits, 5) << "the end reading comes after every wait";
    EXPECT_TRUE(out.size() >= endOfText.size() &&
                out.compare(out.size() - endOfText.size(), endOfText.size(), endOfText) == 0)
        << out;
}

#endif
