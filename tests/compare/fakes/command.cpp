// A program from outside the suite, for prime-compare --command: its first
// argument says how it behaves, the bound is its second or, without one,
// the first line of its standard input.
//   list        every prime up to N, blanks and line ends between
//   miss        all but 3
//   repeat      2 twice
//   text        words, no listing
//   count       "C primes up to N": the count comes first
//   wrongcount  one too few
//   fail        the listing, then exit status 3
//   threads     the listing, made by two POSIX threads
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool prime(unsigned long n)
{
    if (n < 2)
        return false;
    for (unsigned long d = 2; d <= n / d; ++d)
        if (n % d == 0)
            return false;
    return true;
}

struct Half {
    unsigned long n = 0, first = 0;
    std::vector<unsigned long> primes;
};

// Every other number from first on.
void *findHalf(void *arg)
{
    Half &h = *static_cast<Half *>(arg);
    for (unsigned long k = h.first; k <= h.n; k += 2)
        if (prime(k))
            h.primes.push_back(k);
    return nullptr;
}

std::vector<unsigned long> primesUpTo(unsigned long n, bool threads)
{
    std::vector<unsigned long> out;
    if (!threads) {
        for (unsigned long k = 2; k <= n; ++k)
            if (prime(k))
                out.push_back(k);
        return out;
    }
    Half halves[2];
    pthread_t t[2];
    for (int i = 0; i < 2; ++i) {
        halves[i].n = n;
        halves[i].first = 2 + static_cast<unsigned long>(i);
        if (pthread_create(&t[i], nullptr, findHalf, &halves[i]) != 0)
            std::exit(4);
    }
    for (int i = 0; i < 2; ++i) {
        pthread_join(t[i], nullptr);
        out.insert(out.end(), halves[i].primes.begin(), halves[i].primes.end());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    unsigned long n = 0;
    if (argc > 2)
        n = std::strtoul(argv[2], nullptr, 10);
    else if (std::scanf("%lu", &n) != 1)
        return 2;
    std::vector<unsigned long> primes = primesUpTo(n, mode == "threads");
    if (mode == "count" || mode == "wrongcount") {
        std::printf("%zu primes up to %lu\n", primes.size() - (mode == "wrongcount"), n);
        return 0;
    }
    if (mode == "text") {
        std::printf("no primes here\n");
        return 0;
    }
    for (std::size_t i = 0; i < primes.size(); ++i) {
        if (mode == "miss" && primes[i] == 3)
            continue;
        std::printf(i % 5 == 4 ? "%lu\n" : "%lu ", primes[i]);
    }
    if (mode == "repeat")
        std::printf("2\n");
    if (mode == "fail") {
        std::fprintf(stderr, "failing on purpose\n");
        return 3;
    }
    return 0;
}
