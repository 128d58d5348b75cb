// The module linux of the block-partitioned lister, run in-process on a
// bound given on standard input, with the scripted clock: the serial
// entry, which the program carries but never calls, and where both entries
// read the clock.
#include "feed_stdin.h"
#include "linux.h"
#include "scripted_clock.h"

#include <gtest/gtest.h>
#include <primesieve.hpp>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

std::atomic<int> g_creates{0};
std::atomic<int> g_joins{0}; // joins that returned

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
int __wrap_pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *arg)
{
    ++g_creates;
    return __real_pthread_create(t, a, f, arg);
}

int __real_pthread_join(pthread_t, void **);
int __wrap_pthread_join(pthread_t t, void **result)
{
    int r = __real_pthread_join(t, result);
    ++g_joins;
    return r;
}
} // extern "C"

namespace {

// Runs an entry with `input` as its standard input and hands back what it
// wrote.
std::string runEntry(int (*entry)(), const std::string &input, int *status)
{
    harness::feedStdin(input);
    testing::internal::CaptureStdout();
    *status = entry();
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// One prime a line, then a line feed, the ticks with a line feed, "ms".
std::string expectedPrimes(long long bound)
{
    std::vector<int> primes;
    if (bound >= 2)
        primesieve::generate_primes(2, static_cast<int>(bound), &primes);
    std::string s;
    for (int p : primes)
        s += std::to_string(p) + "\n";
    return s;
}

void expectListing(const std::string &out, long long bound)
{
    const std::string primes = expectedPrimes(bound);
    ASSERT_GE(out.size(), primes.size());
    EXPECT_EQ(out.substr(0, primes.size()), primes);
    // "\n", the ticks, "\n", "ms"
    const std::string trailer = out.substr(primes.size());
    const std::string ticks = trailer.size() >= 5 ? trailer.substr(1, trailer.size() - 4) : "";
    EXPECT_TRUE(!ticks.empty() && ticks.find_first_not_of("0123456789") == std::string::npos &&
                trailer.front() == '\n' && trailer.compare(trailer.size() - 3, 3, "\nms") == 0)
        << trailer;
}

TEST(LinuxSerialMain, ListsEveryPrimeUpToTheBoundAscending)
{
    for (int bound : {-5, 0, 1, 2, 3, 4, 13, 100, 1000, 1001, 1002, 1003, 7919}) {
        SCOPED_TRACE(bound);
        int status = -1;
        std::string out = runEntry(linuxSerialMain, std::to_string(bound) + "\n", &status);
        EXPECT_EQ(status, 0);
        expectListing(out, bound);
    }
}

TEST(LinuxSerialMain, InputThatIsNoIntListsNothing)
{
    struct Row { const char *input; long long bound; };
    const Row rows[] = {{"", 0}, {"   \n", 0}, {"abc\n", 0}, {"-\n", 0},
                        {"2147483648\n", 0}, {"-2147483649\n", 0},
                        {"99999999999999999999\n", 0}, {"  13\n", 13},
                        {"13abc\n", 13}, {"13", 13}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        int status = -1;
        std::string out = runEntry(linuxSerialMain, row.input, &status);
        EXPECT_EQ(status, 0);
        expectListing(out, row.bound);
    }
}

// Both entries take the start reading after the bound is read (the digits
// of "100", the line end left unread); the threaded one starts its workers
// after it and takes the end reading after all four joins. The trailer
// gives the difference of the two readings.
TEST(ModuleLinux, ReadsTheClockAfterTheBoundAndTheThreadedEndAfterTheJoins)
{
    struct Seen {
        long inputRead;
        int creates;
        int joins;
    };
    struct Entry {
        const char *name;
        int (*run)();
        int workers;
    };
    for (const Entry &e : {Entry{"linuxParalleMain", linuxParalleMain, 4},
                           Entry{"linuxSerialMain", linuxSerialMain, 0}}) {
        SCOPED_TRACE(e.name);
        std::vector<Seen> seen;
        g_creates = 0;
        g_joins = 0;
        fakeclock::script({100, 350});
        fakeclock::onRead([&seen] { seen.push_back({std::ftell(stdin), g_creates.load(), g_joins.load()}); });
        int status = -1;
        std::string out = runEntry(e.run, "100\n", &status);
        fakeclock::script({});
        EXPECT_EQ(status, 0);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].inputRead, 3);
        EXPECT_EQ(seen[0].creates, 0);
        EXPECT_EQ(seen[1].joins, e.workers) << "the end reading comes after every join";
        const std::string trailer = "\n250\nms";
        EXPECT_TRUE(out.size() > trailer.size() &&
                    out.compare(out.size() - trailer.size(), trailer.size(), trailer) == 0)
            << out;
    }
}

} // namespace
