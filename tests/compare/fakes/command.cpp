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
// and the faults and designs students write:
//   dropn       the listing without N itself when N is prime
//   no2         the listing from 3 on: 2 is never listed
//   countbelow  the count of the primes below N (one short when N is prime)
//   rarerepeat  the listing; every FAKE_RARE_EVERY-th run (counted in the
//               file FAKE_RARE_COUNTER) lists its last prime twice, as a race
//               that shows now and then would, but reproducibly
//   atomic      the count, by 4 threads taking numbers from an atomic cursor
//   chunks      the count, by 4 threads taking chunks of 1000 from an atomic cursor
//   mainworks   the count, by 3 threads and the main thread beside them
//   prepare     the count, by 4 threads after the main thread alone builds a
//               table of small primes (serial work before the workers)
#include <pthread.h>

#include <atomic>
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

// A lock-free counter: each worker takes the next number (or chunk) from
// one atomic cursor, so whoever runs takes the next piece.
struct Shared {
    unsigned long n = 0, chunk = 1;
    std::atomic<unsigned long> cursor{2};
    std::atomic<unsigned long> count{0};
};

void *countFromCursor(void *arg)
{
    Shared &s = *static_cast<Shared *>(arg);
    unsigned long mine = 0;
    for (;;) {
        unsigned long first = s.cursor.fetch_add(s.chunk);
        if (first > s.n)
            break;
        unsigned long last = first + s.chunk - 1 < s.n ? first + s.chunk - 1 : s.n;
        for (unsigned long k = first; k <= last; ++k)
            mine += prime(k);
    }
    s.count += mine;
    return nullptr;
}

// threads workers (and main too when mainWorks); a main that prepares
// first spends about a fifth of the work alone before it starts them.
unsigned long countThreaded(unsigned long n, unsigned long chunk, int threads, bool mainWorks,
                            bool prepare)
{
    Shared s;
    s.n = n;
    s.chunk = chunk;
    if (prepare) {
        unsigned long alone = 0;
        for (unsigned long k = 2; k <= n / 3; ++k)
            alone += prime(k);
        s.count = alone;
        s.cursor = n / 3 + 1;
    }
    std::vector<pthread_t> t(static_cast<std::size_t>(threads));
    for (auto &th : t)
        if (pthread_create(&th, nullptr, countFromCursor, &s) != 0)
            std::exit(4);
    if (mainWorks)
        countFromCursor(&s);
    for (auto &th : t)
        pthread_join(th, nullptr);
    return s.count;
}

// Counts this run in the file FAKE_RARE_COUNTER; true on every
// FAKE_RARE_EVERY-th run.
bool rareRun()
{
    const char *file = std::getenv("FAKE_RARE_COUNTER");
    const char *every = std::getenv("FAKE_RARE_EVERY");
    if (!file || !every)
        return false;
    unsigned long runs = 0;
    if (FILE *f = std::fopen(file, "r")) {
        if (std::fscanf(f, "%lu", &runs) != 1)
            runs = 0;
        std::fclose(f);
    }
    ++runs;
    if (FILE *f = std::fopen(file, "w")) {
        std::fprintf(f, "%lu\n", runs);
        std::fclose(f);
    }
    unsigned long k = std::strtoul(every, nullptr, 10);
    return k > 0 && runs % k == 0;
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
    if (mode == "atomic" || mode == "chunks" || mode == "mainworks" || mode == "prepare") {
        unsigned long c = countThreaded(n, mode == "chunks" ? 1000 : 1, mode == "mainworks" ? 3 : 4,
                                        mode == "mainworks", mode == "prepare");
        std::printf("%lu primes up to %lu\n", c, n);
        return 0;
    }
    std::vector<unsigned long> primes = primesUpTo(n, mode == "threads");
    if (mode == "countbelow") {
        std::printf("%zu primes up to %lu\n", primes.size() - (!primes.empty() && primes.back() == n), n);
        return 0;
    }
    if (mode == "dropn" && !primes.empty() && primes.back() == n)
        primes.pop_back();
    if (mode == "no2" && !primes.empty() && primes.front() == 2)
        primes.erase(primes.begin());
    if (mode == "rarerepeat" && !primes.empty() && rareRun())
        primes.push_back(primes.back());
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
