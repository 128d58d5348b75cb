// Stand-ins for the suite's programs, for testing the runner. The file name
// says which program it plays, the folder how: "good" prints right results
// in the program's own format, "bad" prints wrong ones, crashes or hangs,
// "burn" keeps two threads busy for a fixed amount of work, each taking a
// lock a known number of times.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <iostream>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sieve of Eratosthenes; the table has at least two slots, so N of 0 or 1 yields an empty list,
// and N = 10 yields 2, 3, 5, 7.
std::vector<long long> primesUpTo(long long n)
{
    std::vector<char> composite(static_cast<std::size_t>(n > 1 ? n + 1 : 2), 0);
    std::vector<long long> primes;
    for (long long i = 2; i <= n; ++i) {
        if (composite[static_cast<std::size_t>(i)])
            continue;
        primes.push_back(i);
        for (long long j = i * i; j <= n; j += i)
            composite[static_cast<std::size_t>(j)] = 1;
    }
    return primes;
}

std::string base(const std::string &path)
{
    // Text after the last slash, or the whole path when there is none.
    std::size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string folder(const std::string &path)
{
    // The parent directory's name: "x/bad/tally-serial" gives "bad", and a bare name gives an
    // empty string.
    std::size_t s = path.rfind('/');
    return s == std::string::npos ? std::string() : base(path.substr(0, s));
}

long long fromStdin()
{
    long long n = 0;
    // An unreadable input counts as N = 0.
    if (std::scanf("%lld", &n) != 1)
        return 0;
    return n;
}

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Volatile, so each store into it under the lock is kept.
volatile unsigned long g_sink;

// About a tenth of a second of arithmetic, and 1000 lock holds.
void *burn(void *)
{
    unsigned long x = 0;
    // Each of the 1000 rounds does arithmetic outside the lock, then holds it once; two threads
    // make 2000 holds in all.
    for (int k = 0; k < 1000; ++k) {
        for (unsigned long i = 0; i < 100000; ++i)
            x = x * 6364136223846793005ul + i;
        pthread_mutex_lock(&g_lock);
        g_sink = g_sink + x;
        pthread_mutex_unlock(&g_lock);
    }
    return nullptr;
}

void hang()
{
    // Waits for signals forever, so the runner must end it.
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    std::string name = base(argv[0]);
    // A ".exe" suffix is cut, so the same names match on both platforms.
    std::size_t dot = name.find(".exe");
    if (dot != std::string::npos)
        name.resize(dot);
    bool bad = folder(argv[0]) == "bad";
    // Without an argument N is 0.
    long long argN = argc > 1 ? std::atoll(argv[1]) : 0;

    // Times only the two threads, then prints the count of primes up to N and that time in
    // seconds.
    if (folder(argv[0]) == "burn" && name == "tally-pthread") {
        std::printf("Enter the value of N:");
        long long n = fromStdin();
        auto t0 = std::chrono::steady_clock::now();
        pthread_t t[2];
        for (pthread_t &th : t)
            pthread_create(&th, nullptr, burn, nullptr);
        for (pthread_t &th : t)
            pthread_join(th, nullptr);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%zu\ntime: %lf s\n", primesUpTo(n).size(), s);
        return 0;
    }
    // Matches every name that starts with "squarestep-".
    if (name.compare(0, 11, "squarestep-") == 0) {
        if (bad && name == "squarestep-winapi")
            std::abort();
        std::vector<long long> p = primesUpTo(argN);
        // Index 4 exists only from four primes on; for N = 7 the list 2 3 5 7 becomes 2 3 5 7 9.
        if (bad && name == "squarestep-serial" && p.size() >= 4)
            p.insert(p.begin() + 4, 9); // a composite among the primes (from N = 7 on)
        if (bad && name == "squarestep-pthread" && !p.empty())
            p.pop_back(); // the largest prime left out
        // Space-separated, with no line end.
        for (std::size_t i = 0; i < p.size(); ++i)
            std::printf(i ? " %lld" : "%lld", p[i]);
        return 0;
    }
    if (name == "blocks-pthread") {
        long long n = fromStdin();
        std::vector<long long> p = primesUpTo(n);
        for (std::size_t i = 0; i < p.size(); ++i) {
            std::printf("%lld\n", p[i]);
            // The bad copy prints the first prime twice.
            if (bad && i == 0)
                std::printf("%lld\n", p[i]);
        }
        std::printf("\n%d\nms", 12);
        return 0;
    }
    if (name == "tally-serial" || name == "tally-pthread") {
        std::printf("Enter the value of N:");
        long long n = fromStdin();
        long long count = static_cast<long long>(primesUpTo(n).size());
        if (name == "tally-serial") {
            std::printf("the number of prime number: %lld", bad ? count + 1 : count);
        } else {
            // The bad copy prints a non-numeric time and returns early.
            if (bad) {
                std::printf("%lld\ntime: soon\n", count);
                return 0;
            }
            std::printf("%lld", count);
        }
        std::printf("\ntime: %lf s\n", 0.125);
        return 0;
    }
    if (name == "pool-pthread" || name == "pool-winapi") {
        // A fixed time and the same bytes whether good or bad; only the exit status tells bad
        // apart.
        std::printf("\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xa3\xba%.4f\xc3\xeb", 0.0421);
        return bad ? 3 : 0;
    }
    if (name == "compare-pthread" || name == "compare-winapi") {
        const char *api = name == "compare-pthread" ? "POSIX Thread" : "Windows API";
        std::printf("\xbb\xf9\xd3\xda%s\xca\xb5\xcf\xd6\xb5\xc4\xb6\xe0\xcf\xdf\xb3\xcc\xb3\xcc\xd0\xf2"
                    "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xce\xaa\xa3\xba%.4f\xc3\xeb",
                    api, name == "compare-pthread" ? 0.15 : 0.125);
        return 0;
    }
    if (name == "stride-pthread" || name == "stride-winapi") {
        std::printf("need time:%4d\n", name == "stride-pthread" ? 35 : 734);
        return 0;
    }
    if (name == "stride-prompt") {
        std::cout << "Please input a number larger than 2:" << std::endl;
        // The bad copy flushes the prompt and then hangs without reading.
        if (bad) {
            std::fflush(stdout);
            hang();
        }
        long long n = 0;
        std::cin >> n;
        std::cout << "The run time is:" << 0.016 << "s!" << std::endl;
        std::cout << "Press any key to continue . . . " << std::flush;
        char c;
        // Waits for one more character; what is read is ignored.
        if (std::cin.get(c)) {
        }
        return 0;
    }
    if (name == "finders-try") {
        // finders-try N --only NAME: one line of figures.
        std::vector<long long> p = primesUpTo(argN);
        unsigned long long sum = 0;
        for (long long v : p)
            sum += static_cast<unsigned long long>(v);
        std::string finder = argc > 3 ? argv[3] : "";
        // Only this finder's bad copy reports a sum 2 too high.
        if (bad && finder == "find_primes_multi_filter")
            sum += 2;
        // Finders whose names contain "multi" report 1.5 ms, the rest 0.5 ms.
        double ms = finder.find("multi") != std::string::npos ? 1.5 : 0.5;
        // With no primes, largest prints as "-".
        if (p.empty())
            std::printf("%s: count=0 largest=- sum=0 time=%.3f ms\n", finder.c_str(), ms);
        else
            std::printf("%s: count=%zu largest=%lld sum=%llu time=%.3f ms\n", finder.c_str(), p.size(), p.back(), sum,
                        ms);
        return 0;
    }
    // Any other name exits with status 100.
    std::fprintf(stderr, "fixture: no such program %s\n", name.c_str());
    return 100;
}
