/*
 * Records every number the test builds of the strided scans test into the shared tally, then
 * checks it afterwards and runs entry points with scripted input and captured output. resetTally
 * must size the tally before a scan runs. observeTested, called from worker threads, bumps
 * lock-free per-number counters and records each thread's first number under firstsLock.
 * partitionFault and testedCount read the result.
 */
#include "scan_probe.h"
#include "feed_stdin.h"
#include "scripted_clock.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace probe {

Tally g_tally;

namespace {

} // namespace

void resetTally(long long bound)
{
    g_tally.bound = bound;
    // One slot per number 0..bound, so a tested x indexes counts[x] directly.
    g_tally.counts.reset(new std::atomic<uint8_t>[bound + 1]);
    for (long long i = 0; i <= bound; ++i)
        g_tally.counts[i].store(0, std::memory_order_relaxed);
    g_tally.outside = 0;
    std::lock_guard<std::mutex> lock(g_tally.firstsLock);
    g_tally.firsts.clear();
    g_tally.outsideValues.clear();
}

std::string partitionFault()
{
    if (g_tally.outside != 0)
        return std::to_string(g_tally.outside.load()) + " numbers outside 0.." +
               std::to_string(g_tally.bound) + " tested";
    for (long long i = 0; i <= g_tally.bound; ++i) {
        int c = g_tally.counts[i].load();
        // 0 and 1 must never be tested, and 2 up must be tested once each: bound 10 wants nine
        // numbers tested once.
        int want = i >= 2 ? 1 : 0;
        if (c != want)
            return std::to_string(i) + " tested " + std::to_string(c) + " times";
    }
    return "";
}

long long testedCount()
{
    long long n = g_tally.outside.load();
    for (long long i = 0; i <= g_tally.bound; ++i)
        n += g_tally.counts[i].load();
    return n;
}

void scriptClock(std::vector<clock_t> readings)
{
    fakeclock::script(std::move(readings));
}

void feedStdin(const std::string &input)
{
    harness::feedStdin(input);
}

Captured capture(int (*fn)(), const std::string &input)
{
    feedStdin(input);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Captured c;
    c.status = fn();
    // Flushing both C++ and C buffers first lets text that fn buffered reach the capture.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

} // namespace probe

int observeTested(long long x)
{
    using probe::g_tally;
    // thread_local makes only the first call on each thread enter firsts.
    thread_local bool seenFirst = false;
    if (!seenFirst) {
        seenFirst = true;
        std::lock_guard<std::mutex> lock(g_tally.firstsLock);
        g_tally.firsts.insert(x);
    }
    if (x < 0 || x > g_tally.bound) {
        g_tally.outside.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(g_tally.firstsLock);
        // Keeps at most 64 of these values, while outside still counts all of them.
        if (g_tally.outsideValues.size() < 64)
            g_tally.outsideValues.push_back(x);
    } else
        g_tally.counts[x].fetch_add(1, std::memory_order_relaxed);
    return 0;
}
