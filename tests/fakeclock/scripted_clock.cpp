/*
 * Hands out scripted msClock() readings: script() loads the list and resets the position, each
 * msClock() call takes the next reading under one mutex (repeating the last once the list runs
 * out) and counts itself, and readings() reports that count.
 */
#include "scripted_clock.h"
#include "msclock.h"

#include <algorithm>
#include <mutex>

namespace fakeclock {

namespace {

std::mutex g_lock;
std::vector<clock_t> g_readings;
size_t g_next = 0;
std::function<void()> g_hook;

} // namespace

void script(std::vector<clock_t> readings)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_readings = std::move(readings);
    g_next = 0;
    g_hook = nullptr;
}

void onRead(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_hook = std::move(hook);
}

int readings()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_next);
}

} // namespace fakeclock

clock_t msClock(void)
{
    using namespace fakeclock;
    std::function<void()> hook;
    clock_t r = 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_hook;
        if (!g_readings.empty())
            r = g_readings[std::min(g_next, g_readings.size() - 1)];
        ++g_next;
    }
    // The hook runs after the lock is released, so it may call readings() or script() without
    // deadlocking on the non-recursive mutex.
    if (hook)
        hook();
    return r;
}
