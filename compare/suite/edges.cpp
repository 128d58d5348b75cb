#include "suite/edges.h"
#include "run/limits.h"

#include <primesieve.hpp>

#include <algorithm>

namespace pc {

namespace {

// Small primes of each residue a chunked or strided loop may trip on,
// from the first one up; each is tried with the numbers beside it. 1009
// is past the first thousand, where a chunk of 1000 ends.
const int64_t kEdgePrimes[] = {2, 3, 5, 7, 11, 13, 31, 97, 1009};

int64_t primeUpTo(int64_t n)
{
    if (n < 2)
        return 0;
    primesieve::iterator it(static_cast<uint64_t>(n)); // prev_prime: the largest up to n
    return static_cast<int64_t>(it.prev_prime());
}

} // namespace

bool checkedElsewhere(const Entry &e)
{
    return e.feed != Feed::Fixed && formatRule(e.format).check != Check::None;
}

int64_t acceptedMin(const Entry &e)
{
    return minN(e.family);
}

std::vector<int64_t> edgeBounds(const Entry &e, int64_t n)
{
    std::vector<int64_t> bounds;
    if (!checkedElsewhere(e))
        return bounds;
    const int64_t low = acceptedMin(e);
    auto add = [&](int64_t b) {
        if (b >= low && b <= n)
            bounds.push_back(b);
    };
    add(low);
    add(low + 1);
    for (int64_t p : kEdgePrimes)
        for (int64_t b : {p - 1, p, p + 1})
            add(b);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    return bounds;
}

int64_t nearBound(const Entry &e, int64_t n)
{
    std::vector<int64_t> edges = edgeBounds(e, n);
    if (edges.empty())
        return 0;
    int64_t p = primeUpTo(n);
    return p != n && p > edges.back() ? p : 0;
}

int64_t verifyBound(const Entry &e, int64_t n)
{
    return std::max(acceptedMin(e), primeUpTo(n / kVerifyBoundShare));
}

int verifyRunsOf(const Entry &e, int cpus, int largest, int runs)
{
    if (!e.threaded || !checkedElsewhere(e) || runs <= 0)
        return 0;
    return cpus >= largest ? runs : std::max(1, runs / kVerifyFewerShare);
}

} // namespace pc
