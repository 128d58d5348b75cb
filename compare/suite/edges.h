// The bounds a row is checked at besides its own, apart from its timed
// runs: small edge bounds that catch off-by-one faults (a bound left out of
// its own range, a first prime skipped, a count one short), a prime near
// its bound, and the small bound of the many short runs that look for a
// race.
#ifndef PRIME_COMPARE_EDGES_H
#define PRIME_COMPARE_EDGES_H

#include "suite/catalog.h"

#include <cstdint>
#include <vector>

namespace pc {

// Whether a row is checked at other bounds: its bound is an input (not a
// program's own) and its output is a result (not only a time).
bool checkedElsewhere(const Entry &entry);

// The smallest bound the program accepts as a bound to work on: the
// catalog's for its family (below it, the suite's programs do nothing).
int64_t acceptedMin(const Entry &entry);

// The edge bounds of a row at bound n, ascending, each from the smallest
// accepted up to n: the smallest two accepted, small primes and the
// numbers beside them. None for a row not checked elsewhere.
std::vector<int64_t> edgeBounds(const Entry &entry, int64_t n);

// The largest prime below n above every edge bound, where n is not prime
// itself (its timed runs check that); 0 when there is none.
int64_t nearBound(const Entry &entry, int64_t n);

// The small bound of a row's verification runs: the largest prime up to
// n / kVerifyBoundShare (at least the smallest accepted bound).
int64_t verifyBound(const Entry &entry, int64_t n);

// The verification runs of a row at cpus, its program's most being
// largest: runs there, a kVerifyFewerShare share (at least one) at fewer;
// none for a serial program or one not checked elsewhere.
int verifyRunsOf(const Entry &entry, int cpus, int largest, int runs);

} // namespace pc

#endif
