// Which open comparisons take the next round, once every row has had its
// least rounds: the rule that spends the budget where the uncertainty is.
#ifndef PRIME_COMPARE_ALLOCATION_H
#define PRIME_COMPARE_ALLOCATION_H

#include "model.h"

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

namespace pc {

// The rows the next round runs, from the comparisons' intervals so far:
// both rows of each comparison it takes, at most roundShare of the open
// ones (at least one). rowSeconds(i) is what a run of row i is expected to
// take; secondsLeft what the budget still holds for rounds.
std::set<std::size_t> nextRoundRows(const std::vector<Comparison> &comparisons, double roundShare,
                                    const std::function<double(std::size_t)> &rowSeconds, double secondsLeft);

} // namespace pc

#endif
