// IsPrimeValue of a comparison pool on its own, and whole runs of the
// program: compiled from the program's source, with its main renamed so
// the test runner's main runs.
#include <gtest/gtest.h>
#include <primesieve.hpp>

#include "program_unit.h"
#include "pool_start_failure.h"
#include "pool_workload.h"

#include <cstdint>
#include <string>

namespace {

TEST(UNIT(IsPrimeValue), AgreesWithTheOracleFrom2To30000)
{
    primesieve::iterator it(2);
    uint64_t nextPrime = it.next_prime();
    for (int x = 2; x <= 30000; ++x) {
        bool prime = static_cast<uint64_t>(x) == nextPrime;
        if (prime)
            nextPrime = it.next_prime();
        ASSERT_EQ(IsPrimeValue(x), prime ? 1 : 0) << "x=" << x;
    }
}

TEST(UNIT(IsPrimeValue), EdgeCases)
{
    EXPECT_EQ(IsPrimeValue(2), 1); // no divisor to try
    EXPECT_EQ(IsPrimeValue(3), 1);
    EXPECT_EQ(IsPrimeValue(4), 0);
    EXPECT_EQ(IsPrimeValue(9), 0);
    EXPECT_EQ(IsPrimeValue(97), 1);
    // Stops at the smallest divisor, so a large even number is quick.
    EXPECT_EQ(IsPrimeValue(2147483646), 0);
    EXPECT_EQ(IsPrimeValue(46337 * 46337), 0);
}

TEST(UNIT(IsPrimeValue), StopsAtTheFirstDivisor)
{
    // Divisions up to and including the smallest divisor d from 2: d - 1;
    // a prime n tries every i from 2 to n - 1.
    struct Row { int n; long divisions; };
    const Row rows[] = {{2, 0}, {3, 1}, {4, 1}, {9, 2}, {25, 4}, {91, 6}, {97, 95}};
    for (const Row &row : rows) {
        poolwork::divisions = 0;
        IsPrimeValue(row.n);
        EXPECT_EQ(poolwork::divisions, row.divisions) << "n=" << row.n;
    }
    for (int n = 2; n <= 3000; ++n) {
        int d = 2;
        while (d < n && n % d != 0)
            ++d;
        poolwork::divisions = 0;
        IsPrimeValue(n);
        ASSERT_EQ(poolwork::divisions, d < n ? d - 1 : n - 2) << "n=" << n;
    }
}

TEST(UNIT(CompareRun), HandsOutEachNumberFrom2BelowNOnceAcrossTheWorkers)
{
    expectEachNumberHandedOutOnce("compare", 2, nowNum);
}

TEST(UNIT(CompareRun), ReadsTheClockBeforeNAndAfterTheWaits)
{
    expectClockReadBeforeN("compare", "1.2340\xc3\xeb");
}

TEST(UNIT(StartFailure), HasItsDocumentedOutcomeForEachStart)
{
#ifdef WINDOWS_THREADS
    expectEachStartFailure("compare-winapi", "100000", nowNum);
#else
    expectEachStartFailure("compare", "100000", nowNum);
#endif
}

} // namespace
