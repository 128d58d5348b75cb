// Reading every time text of the suite, and checking results against
// primesieve.
#include "run/tracefile.h"
#include "suite/parse.h"
#include "cli/bound.h"
#include "suite/verify.h"

#include <gtest/gtest.h>
#include <primesieve.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using pc::Format;
using pc::parseOutput;

// Byte strings that the pool and compare cases glue a number onto. POSIX_TEXT and WINAPI_TEXT
// differ only in their ASCII middle, so a format given the other's text must refuse it.
#define POOL "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xa3\xba"
#define SECONDS "\xc3\xeb"
#define POSIX_TEXT "\xbb\xf9\xd3\xda" "POSIX Thread" \
    "\xca\xb5\xcf\xd6\xb5\xc4\xb6\xe0\xcf\xdf\xb3\xcc\xb3\xcc\xd0\xf2" \
    "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xce\xaa\xa3\xba"
#define WINAPI_TEXT "\xbb\xf9\xd3\xda" "Windows API" \
    "\xca\xb5\xcf\xd6\xb5\xc4\xb6\xe0\xcf\xdf\xb3\xcc\xb3\xcc\xd0\xf2" \
    "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xce\xaa\xa3\xba"

// One case of parseOutput: the text a program printed, whether it must be read, and what must come
// out.
struct TimeCase {
    const char *what;
    Format format;
    std::string out;
    bool ok;
    double ms;       // when ok
    long long count; // -1: none expected
};

TEST(TimeTexts, EveryFormatOfTheSuiteIsRead)
{
    // Worked examples: "time: 1.500000 s" gives 1500 ms; NeedTime's number is already milliseconds
    // ("need time:   7" gives 7); "1.23457e+06s" gives 1.23457e9 ms. A missing label, prompt, time
    // or unit must be refused.
    const std::vector<TimeCase> cases = {
        {"tally-serial", Format::TallyLabelled,
         "Enter the value of N:the number of prime number: 4\ntime: 0.016000 s\n", true, 16, 4},
        {"tally-serial, CRLF", Format::TallyLabelled,
         "Enter the value of N:the number of prime number: 148933\r\ntime: 1.500000 s\r\n", true, 1500, 148933},
        {"tally-serial without label", Format::TallyLabelled, "Enter the value of N:4\ntime: 0.016000 s\n", false,
         0, -1},
        {"tally-pthread", Format::TallyBare, "Enter the value of N:1\ntime: 0.000000 s\n", true, 0, 1},
        {"tally-pthread, no time", Format::TallyBare, "Enter the value of N:25", false, 0, -1},
        {"tally-pthread, no prompt", Format::TallyBare, "25\ntime: 0.001000 s\n", false, 0, -1},
        {"pool", Format::PoolGbk, POOL "0.0420" SECONDS, true, 42, -1},
        {"pool, long", Format::PoolGbk, POOL "123.4560" SECONDS, true, 123456, -1},
        {"pool, UTF-8 instead of GBK", Format::PoolGbk,
         "\xe8\x8a\xb1\xe8\xb4\xb9\xe6\x97\xb6\xe9\x97\xb4\xef\xbc\x9a" "0.0420\xe7\xa7\x92", false, 0, -1},
        {"pool, no seconds sign", Format::PoolGbk, POOL "0.0420", false, 0, -1},
        {"pool, thread error", Format::PoolGbk, "ERROR; return code from pthread_create() is 11/n", false, 0, -1},
        {"compare-pthread", Format::ComparePosixGbk, POSIX_TEXT "2.5000" SECONDS, true, 2500, -1},
        {"compare-pthread given the winapi text", Format::ComparePosixGbk, WINAPI_TEXT "2.5000" SECONDS, false, 0,
         -1},
        {"compare-winapi", Format::CompareWinapiGbk, WINAPI_TEXT "0.0010" SECONDS, true, 1, -1},
        {"stride", Format::NeedTime, "need time:   7\n", true, 7, -1},
        {"stride, wide", Format::NeedTime, "need time:12345\n", true, 12345, -1},
        {"stride, CRLF", Format::NeedTime, "need time:1234\r\n", true, 1234, -1},
        {"stride, no number", Format::NeedTime, "need time:\n", false, 0, -1},
        {"stride-prompt, Linux pause", Format::RunTimeSeconds,
         "Please input a number larger than 2:\nThe run time is:0.016s!\nPress any key to continue . . . ", true, 16,
         -1},
        {"stride-prompt, Windows pause", Format::RunTimeSeconds,
         "Please input a number larger than 2:\r\nThe run time is:1.5s!\r\nPress any key to continue . . . \r\n",
         true, 1500, -1},
        {"stride-prompt, zero", Format::RunTimeSeconds,
         "Please input a number larger than 2:\nThe run time is:0s!\n", true, 0, -1},
        {"stride-prompt, exponent", Format::RunTimeSeconds,
         "Please input a number larger than 2:\nThe run time is:1.23457e+06s!\n", true, 1.23457e9, -1},
        {"stride-prompt, refused", Format::RunTimeSeconds,
         "Please input a number larger than 2:\nWrong input\xa3\xa1\n", false, 0, -1},
    };
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(c.what);
        pc::Parsed p = parseOutput(c.format, c.out);
        // ASSERT inside the loop returns from the test, so the first case whose ok differs hides
        // the cases after it.
        ASSERT_EQ(p.ok, c.ok) << p.error;
        if (!c.ok) {
            // A refused text must say why; the error is shown in the runner's detail.
            EXPECT_FALSE(p.error.empty());
            continue;
        }
        ASSERT_TRUE(p.ownMs.has_value());
        // The tolerance grows with the value: 0 ms allows 1e-6, 1.23457e9 ms allows about 1235.
        EXPECT_NEAR(*p.ownMs, c.ms, 1e-6 * (c.ms + 1));
        // Only the tally formats carry a count; -1 leaves it unchecked.
        if (c.count >= 0) {
            ASSERT_TRUE(p.count.has_value());
            EXPECT_EQ(*p.count, c.count);
        }
    }
}

TEST(TimeTexts, FinderLine)
{
    // The third argument is the function name the line must start with; time is already in
    // milliseconds, so "time=0.250 ms" gives 0.25.
    pc::Parsed p = parseOutput(Format::FinderLine,
                               "find_primes_multi_naive: count=25 largest=97 sum=1060 time=0.250 ms\r\n",
                               "find_primes_multi_naive");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.finder.count, 25u);
    EXPECT_EQ(p.finder.largest, 97u);
    EXPECT_DOUBLE_EQ(*p.ownMs, 0.25);
    // "largest=-" means no largest prime (count 0), and the sum 18446744073709551615 is the
    // largest uint64_t, which must be read without overflow.
    p = parseOutput(Format::FinderLine, "find_primes_single_filter: count=0 largest=- sum=18446744073709551615 time=1 ms\n",
                    "find_primes_single_filter");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.finder.hasLargest);
    EXPECT_EQ(p.finder.sum, 18446744073709551615ull);
    // A line of another function, a line with no time, and a line followed by more text are each
    // refused.
    for (const char *broken : {"find_primes_single_naive: count=25 largest=97 sum=1060 time=0.250 ms\n",
                               "find_primes_multi_naive: count=25 largest=97 sum=1060\n",
                               "find_primes_multi_naive: count=25 largest=97 sum=1060 time=1 ms\nagain\n"})
        EXPECT_FALSE(parseOutput(Format::FinderLine, broken, "find_primes_multi_naive").ok) << broken;
}

TEST(TimeTexts, TimesThatAreNoNumbersAreStillRead)
{
    // So that the runner can call them impossible rather than unreadable.
    pc::Parsed p = parseOutput(Format::NeedTime, "need time:  -5\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(*p.ownMs, -5);
    // "inf" and an overflowing value still parse: 1e307 s times 1000 is 1e310 ms, beyond the
    // largest double, so it becomes infinity.
    p = parseOutput(Format::TallyBare, "Enter the value of N:4\ntime: inf s\n");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(std::isinf(*p.ownMs));
    p = parseOutput(Format::TallyBare, "Enter the value of N:4\ntime: 1e307 s\n");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(std::isinf(*p.ownMs));
}

TEST(Bounds, DecimalAndScientificForms)
{
    // A bound must be a whole number in digits, optionally with an exponent: "2.5e5" is 250000,
    // but "1.5" and "1e-3" are not whole, and "1e99" and the 20-digit number overflow int64_t.
    struct Case {
        const char *text;
        bool ok;
        long long value;
    } cases[] = {{"100000", true, 100000}, {"1e6", true, 1000000}, {"2.5e5", true, 250000},
                 {"1E3", true, 1000},      {"1e+3", true, 1000},    {"0", true, 0},
                 {"1.5", false, 0},        {"1e-3", false, 0},      {"-5", false, 0},
                 {"", false, 0},           {"abc", false, 0},       {"12abc", false, 0},
                 {"1e99", false, 0},       {" 5", false, 0},        {"99999999999999999999", false, 0},
                 {"inf", false, 0},        {"0x10", false, 0},      {"1e", false, 0}};
    for (const Case &c : cases) {
        // -1 beforehand; the value is checked only when parseBound accepts.
        int64_t v = -1;
        EXPECT_EQ(pc::parseBound(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Feeds the text in pieces of chunk bytes (3 by default), so numbers are split across calls to
// take; feeding stops once take returns false, but finish still gives the verdict, and an error is
// prefixed with "error: " as the cases expect.
pc::Checked listing(const std::string &out, uint64_t n, bool blocks = false, std::size_t chunk = 3)
{
    pc::ListingCheck check(n, blocks);
    // In small pieces, as a pipe may hand them over.
    for (std::size_t i = 0; i < out.size(); i += chunk)
        if (!check.take(out.data() + i, std::min(chunk, out.size() - i)))
            break;
    pc::Checked v = check.finish();
    if (!check.error.empty())
        v.detail = "error: " + check.error;
    return v;
}

TEST(Verification, ListingsAreComparedAsSetsAsTheyStreamIn)
{
    // detailHas "" matches any detail, so passing cases check only pass.
    struct Case {
        const char *what;
        std::string out;
        bool pass;
        const char *detailHas;
    } cases[] = {
        {"in order", "2 3 5 7 11 13 17 19 23 29", true, ""},
        {"any order, any blanks", "29\n2 3 7 5\r\n13 11\t17 19 23 ", true, ""},
        {"a composite", "2 3 5 7 9 11 13 17 19 23 29", false, "1 wrong number (first \"9\")"},
        {"a composite prime to 30", "2 3 5 7 11 13 17 19 23 29 49", false, "wrong number (first \"49\")"},
        {"a prime missing", "2 3 5 7 11 13 17 19 23", false, "missing 1 prime (first 29)"},
        {"a small prime missing", "2 5 7 11 13 17 19 23 29", false, "missing 1 prime (first 3)"},
        {"a prime twice", "2 3 5 7 11 13 17 19 23 29 13", false, "13 listed twice"},
        {"beyond the bound", "2 3 5 7 11 13 17 19 23 29 31", false, "wrong number (first \"31\")"},
        {"junk", "2 3 5 7 11 13 17 19 23 29 x", false, "wrong number (first \"x\")"},
        {"leading zero", "2 3 5 07 11 13 17 19 23 29", false, "wrong number"},
        {"two run together", "2 3 5 711 13 17 19 23 29", false, "missing 2 primes (first 7)"},
        {"a very long token", "2 3 5 7 11 13 17 19 23 29 " + std::string(100000, '7'), false, "wrong number"},
        {"nothing", "", false, "missing 10 primes (first 2)"},
    };
    // Every case uses bound 30, whose primes are the ten from 2 to 29; "nothing" thus misses all
    // 10.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pc::Checked v = listing(c.out, 30);
        EXPECT_EQ(v.pass, c.pass) << v.detail;
        EXPECT_NE(v.detail.find(c.detailHas), std::string::npos) << v.detail;
    }
    // Bound 1 has no primes, so empty output passes.
    EXPECT_TRUE(listing("", 1).pass);
    // The check reads no further than a prime listed twice.
    pc::ListingCheck check(1000, false);
    // take returns false at the repeated 2, so a caller can stop reading at once.
    EXPECT_TRUE(check.take("2 3 ", 4));
    EXPECT_FALSE(check.take("2\n", 2));
}

TEST(Verification, BlocksListingEndsWithTheMilliseconds)
{
    // The blocks form: primes one per line in any order, an empty line, the milliseconds, then
    // "ms".
    struct Case {
        const char *what;
        std::string out;
        bool pass;
        double ms;
        const char *detailHas;
    } cases[] = {
        {"in order", "2\n3\n5\n7\n\n16\nms", true, 16, ""},
        {"lines of workers in any order", "5\n7\n2\n3\n\n0\nms", true, 0, ""},
        {"CRLF", "2\r\n3\r\n5\r\n7\r\n\r\n1234\r\nms", true, 1234, ""},
        {"nothing to list", "\n0\nms", true, 0, ""},
        {"a prime missing", "2\n3\n5\n\n4\nms", false, 4, "missing 1 prime (first 7)"},
        {"no ms", "2\n3\n5\n7\n\n16\n", false, 0, "error: no closing"},
        {"no empty line", "2\n3\n5\n7\n16\nms", false, 0, "error: no empty line"},
        {"no number", "2\n3\n5\n7\n\nms", false, 0, "error"},
        {"thread error", "Thread 2Create Error\n", false, 0, "error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Bound 1 for the case that lists nothing, since no prime is at most 1; the others use
        // bound 10, whose primes are 2, 3, 5 and 7.
        pc::ListingCheck check(c.what == std::string("nothing to list") ? 1 : 10, true);
        // One byte per call, so every separator and the closing "ms" arrive split.
        for (char ch : c.out)
            check.take(&ch, 1);
        pc::Checked v = check.finish();
        std::string detail = check.error.empty() ? v.detail : "error: " + check.error;
        // A case passes only with a passing verdict and no error.
        EXPECT_EQ(v.pass && check.error.empty(), c.pass) << detail;
        EXPECT_NE(detail.find(c.detailHas), std::string::npos) << detail;
        // The milliseconds are read even when a prime is missing, as in the case that gives 4.
        if (check.error.empty()) {
            ASSERT_TRUE(check.ownMs.has_value());
            EXPECT_EQ(*check.ownMs, c.ms);
        }
    }
}

TEST(Verification, ALargeListingIsCheckedInLittleMemory)
{
    // Every prime up to 10^7 as a program prints them, checked as it comes:
    // the check keeps a bit for each number prime to 30 and nothing of the text.
    std::vector<uint64_t> primes;
    // primesieve is the oracle here: every prime up to 10^7, joined by spaces.
    primesieve::generate_primes(10000000, &primes);
    std::string text;
    for (uint64_t p : primes)
        text += std::to_string(p) + " ";
    pc::ListingCheck check(10000000, false);
    // Pieces of 64 KiB; ASSERT stops at the first piece take refuses.
    for (std::size_t i = 0; i < text.size(); i += 65536)
        ASSERT_TRUE(check.take(text.data() + i, std::min<std::size_t>(65536, text.size() - i)));
    pc::Checked v = check.finish();
    EXPECT_TRUE(v.pass) << v.detail;
}

TEST(Verification, CountsAndFinderSummaries)
{
    struct {
        pc::PrimeFacts facts(uint64_t n) { return pc::primeFacts(n); }
    } oracle;
    // Known counts: 148933 primes up to 2 million; the primes up to 100 sum to 1060, the largest
    // being 97.
    EXPECT_EQ(oracle.facts(2000000).count, 148933u);
    EXPECT_EQ(oracle.facts(100).sum, 1060u);
    EXPECT_EQ(oracle.facts(100).largest, 97u);
    EXPECT_EQ(oracle.facts(1).count, 0u);
    EXPECT_TRUE(pc::verifyCount(25, oracle.facts(100).count).pass);
    EXPECT_FALSE(pc::verifyCount(26, oracle.facts(100).count).pass);
    // A negative count never matches, even against 0.
    EXPECT_FALSE(pc::verifyCount(-1, 0).pass);
    // A count read from a text of unknown form that equals the bound.
    EXPECT_EQ(pc::verifyCount(1000, 168, 1000).detail,
              "count 1000, expected 168: the number read equals N: is the first number in the output the bound?");
    // The third argument is the bound N: only a count equal to N gets the hint that the bound was
    // read instead of the count; 999 against N = 1000 does not.
    EXPECT_EQ(pc::verifyCount(999, 168, 1000).detail, "count 999, expected 168");
    EXPECT_TRUE(pc::verifyCount(168, 168, 1000).pass);

    pc::FinderLine line;
    line.count = 25;
    line.hasLargest = true;
    line.largest = 97;
    line.sum = 1060;
    EXPECT_TRUE(pc::verifyFinder(line, oracle.facts(100)).pass);
    pc::FinderLine wrongSum = line;
    wrongSum.sum = 1061;
    pc::Checked v = pc::verifyFinder(wrongSum, oracle.facts(100));
    EXPECT_FALSE(v.pass);
    EXPECT_NE(v.detail.find("sum 1061, expected 1060"), std::string::npos);
    // A default FinderLine matches n = 1, which has no primes; the full line for 100 does not.
    pc::FinderLine none;
    EXPECT_TRUE(pc::verifyFinder(none, oracle.facts(1)).pass);
    EXPECT_FALSE(pc::verifyFinder(line, oracle.facts(1)).pass);
    pc::FinderLine lostLargest = line;
    // 89 is prime but not the largest up to 100, so the largest field is checked on its own.
    lostLargest.largest = 89;
    EXPECT_FALSE(pc::verifyFinder(lostLargest, oracle.facts(100)).pass);
}

// The trace files: the first format (no locks apart) still reads; locks
// come apart with their names as the source has them; a run's processes
// add up, their locks listed one after the other.
TEST(TraceFiles, LocksApartAndTheWritingUnderThem)
{
    // The older format: no lock lines and no lock_hold_writing_ns, which reads as 0; 4000000 ns
    // becomes 4 ms.
    const std::string before = "thread_starts=2 lock_acquisitions=7 contended=1 lock_wait_ns=3000000\n"
                               "main_cpu_ns=5000000 lock_hold_ns=4000000 threads_not_ended=0\n"
                               "thread index=0 slot=0 cpu_ns=1000000 ended=1\n";
    std::optional<pc::Trace> old = pc::parseTrace(before);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->lockAcquisitions, 7);
    EXPECT_DOUBLE_EQ(old->lockHoldMs, 4);
    EXPECT_DOUBLE_EQ(old->lockHoldWritingMs, 0);
    EXPECT_TRUE(old->locks.empty());
    EXPECT_EQ(old->threads.size(), 1u);

    // Each lock line has its counts and times, then name= to the end of the line, so a name with a
    // space such as "lock 3" stays whole.
    const std::string now =
        "thread_starts=2 lock_acquisitions=107 contended=3 lock_wait_ns=3000000\n"
        "main_cpu_ns=5000000 lock_hold_ns=40000000 threads_not_ended=0 lock_hold_writing_ns=27500000\n"
        "lock index=0 acquisitions=100 contended=3 wait_ns=3000000 hold_ns=39000000 hold_writing_ns=27500000 "
        "name=_ZN12_GLOBAL__N_117PThreadWorkThreadEPv\n"
        "lock index=1 acquisitions=5 contended=0 wait_ns=0 hold_ns=500000 hold_writing_ns=0 name=takeSeldom\n"
        "lock index=2 acquisitions=2 contended=0 wait_ns=0 hold_ns=500000 hold_writing_ns=0 name=lock 3\n"
        "thread index=0 slot=0 cpu_ns=1000000 ended=1\n"
        "thread index=1 slot=1 cpu_ns=2000000 ended=1\n";
    std::optional<pc::Trace> t = pc::parseTrace(now);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->lockHoldWritingMs, 27.5);
    ASSERT_EQ(t->locks.size(), 3u);
    // The mangled symbol comes back as the bare function name, without its anonymous namespace or
    // parameters.
    EXPECT_EQ(t->locks[0].name, "PThreadWorkThread");
    EXPECT_EQ(t->locks[0].acquisitions, 100);
    EXPECT_EQ(t->locks[0].contended, 3);
    EXPECT_DOUBLE_EQ(t->locks[0].waitMs, 3);
    EXPECT_DOUBLE_EQ(t->locks[0].holdMs, 39);
    EXPECT_DOUBLE_EQ(t->locks[0].holdWritingMs, 27.5);
    EXPECT_EQ(t->locks[1].name, "takeSeldom");
    EXPECT_EQ(t->locks[2].name, "lock 3");
    EXPECT_EQ(t->threads.size(), 2u) << "the lock lines are no thread lines";

    struct Name {
        const char *symbol, *name;
    };
    // A named namespace and class are kept; a name that is not mangled passes through unchanged.
    for (Name n : {Name{"_Z10primeJudgePv", "primeJudge"}, Name{"_ZN2ns4Pool4takeEv", "ns::Pool::take"},
                   Name{"main", "main"}, Name{"lock 1", "lock 1"}})
        EXPECT_EQ(pc::functionName(n.symbol), n.name) << n.symbol;

    namespace fs = std::filesystem;
    // The pid in the folder name keeps concurrent test processes apart.
    fs::path dir = fs::temp_directory_path() / ("trace-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Files named trace<N>.<pid>; readTraces is given 3 and adds up both processes.
    std::ofstream(dir / "trace3.101") << now;
    std::ofstream(dir / "trace3.102") << before;
    std::optional<pc::Trace> sum = pc::readTraces(dir.string(), 3);
    fs::remove_all(dir);
    ASSERT_TRUE(sum);
    // The sum: 107 + 7 acquisitions = 114, writing 27.5 + 0 ms, the three locks of the newer file,
    // and threads 2 + 1 = 3.
    EXPECT_EQ(sum->lockAcquisitions, 114);
    EXPECT_DOUBLE_EQ(sum->lockHoldWritingMs, 27.5);
    EXPECT_EQ(sum->locks.size(), 3u);
    EXPECT_EQ(sum->threads.size(), 3u);
}

} // namespace
