// isPlain of a counter on its own, where it reads its clock, and
// tally-pthread's draw: compiled from the program's source, with its main
// renamed so the test runner's main is the one that runs, and the scripted
// clock in place of the real one.
#include <gtest/gtest.h>
#include <primesieve.hpp>

#include "feed_stdin.h"
#include "program_unit.h"
#include "scripted_clock.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#ifdef TALLY_THREADED
// The globals as the program starts; an earlier run destroyed the lock.
void freshStart()
{
    mutex = PTHREAD_MUTEX_INITIALIZER;
    count = 1;
    n = 0;
    indexm = 0;
}
#else
void freshStart() {}
#endif

TEST(UNIT(IsPlain), AgreesWithTheOracleFrom3To200000)
{
    primesieve::iterator it(3);
    uint64_t nextPrime = it.next_prime();
    for (int x = 3; x <= 200000; ++x) {
        bool prime = static_cast<uint64_t>(x) == nextPrime;
        if (prime)
            nextPrime = it.next_prime();
        ASSERT_EQ(isPlain(x), prime ? 1 : 0) << "x=" << x;
    }
}

TEST(UNIT(IsPlain), SquaresOfPrimesAreComposite)
{
    // The bound includes the square root itself.
    for (int x : {4, 9, 25, 49, 121, 169, 46337 * 46337})
        EXPECT_EQ(isPlain(x), 0) << x;
}

TEST(UNIT(IsPlain), RightAtTheTopOfTheIntRange)
{
    const int top = 2147483647;
    std::vector<uint64_t> primes;
    primesieve::generate_primes(static_cast<uint64_t>(top) - 300, static_cast<uint64_t>(top), &primes);
    size_t next = 0;
    for (int64_t x = top - 300; x <= top; ++x) {
        bool prime = next < primes.size() && primes[next] == static_cast<uint64_t>(x);
        if (prime)
            ++next;
        ASSERT_EQ(isPlain(static_cast<int>(x)), prime ? 1 : 0) << "x=" << x;
    }
}

TEST(UNIT(Clock), IsReadAfterNIsReadAndTheSecondsAreTheDifference)
{
    // At each reading: how far standard input has been read (the digits of
    // "1000", the line end left unread), and how many workers were started.
    struct Seen {
        long inputRead;
        int starts;
    };
    std::vector<Seen> seen;
    harness::feedStdin("1000\n");
    freshStart();
    startfailure::reset(0);
    fakeclock::script({1000, 3500});
    fakeclock::onRead([&seen] { seen.push_back({std::ftell(stdin), startfailure::starts}); });
    testing::internal::CaptureStdout();
    int status = program_main();
    std::string out = testing::internal::GetCapturedStdout();
    fakeclock::script({});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].inputRead, 4) << "the start reading comes after N is read";
    EXPECT_EQ(seen[0].starts, 0) << "and before any worker starts";
#ifdef TALLY_THREADED
    EXPECT_EQ(seen[1].starts, Threadnum);
    EXPECT_EQ(out, "Enter the value of N:168\ntime: 2.500000 s\n");
#else
    EXPECT_EQ(out, "Enter the value of N:the number of prime number: 168\ntime: 2.500000 s\n");
#endif
}

#ifdef TALLY_THREADED
TEST(UNIT(Draw), TheCursorNeverPassesNAtTheTopOfTheIntRange)
{
    // One worker drawing the last 200 numbers of the int range: it tests
    // each once and ends at the draw that finds the cursor at n.
    freshStart();
    n = 2147483647;
    indexm = n - 200;
    count = 0;
    thread(nullptr);
    EXPECT_EQ(indexm, 2147483647);
    EXPECT_EQ(count, static_cast<int>(primesieve::count_primes(2147483448, 2147483647)));
    thread(nullptr); // every later draw fails and changes nothing
    EXPECT_EQ(indexm, 2147483647);
    pthread_mutex_destroy(&mutex);
}

TEST(UNIT(StartFailure), StopsAndJoinsTheStartedWorkersThenReports)
{
    for (int k = 1; k <= Threadnum; ++k) {
        harness::feedStdin("1000000\n");
        freshStart();
        startfailure::reset(k);
        testing::internal::CaptureStderr();
        int status = program_main();
        std::string err = testing::internal::GetCapturedStderr();
        int starts = startfailure::starts;
        startfailure::reset(0);
        EXPECT_EQ(status, 4) << "k=" << k;
        EXPECT_EQ(err, "tally-pthread: cannot start a worker thread (error 11)\n") << "k=" << k;
        EXPECT_EQ(starts, k); // nothing is tried after the failure
    }
}
#endif

} // namespace
