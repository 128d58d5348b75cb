// Which open comparisons take the next round, once every row has had its
// least rounds: the rule that spends the budget where the uncertainty is.
#ifndef PRIME_COMPARE_ALLOCATION_H
#define PRIME_COMPARE_ALLOCATION_H

#include "model.h"

#include <cstddef>
#include <functional>
#include <set>

namespace pc {

// The rows the next round runs, from an analysed report: both rows of each
// comparison it takes. rowSeconds(i) is what a run of row i is expected to
// take; secondsLeft what the budget still holds for rounds.
std::set<std::size_t> nextRoundRows(const Report &report, const std::function<double(std::size_t)> &rowSeconds,
                                    double secondsLeft);

} // namespace pc

#endif
