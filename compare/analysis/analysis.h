// From runs to figures, once for every output: each row's statistics, the
// comparisons between rows, whether the machine was busy, and the exit
// status the results call for.
#ifndef PRIME_COMPARE_ANALYSIS_H
#define PRIME_COMPARE_ANALYSIS_H

#include "model.h"

#include <string>
#include <vector>

namespace pc {

// Fills in every row's statistics and the report's comparisons.
void analyse(Report &report);

// The times a row is compared by (its reported times, or wall times), one
// a timed successful run, in the order of the rounds.
std::vector<double> basisTimes(const Row &row);

// The rounds in which a row's time lay far from its others.
std::vector<std::size_t> rowOutliers(const Row &row);

// 0: every result verified or timing-only; 1: a wrong result, a time-out or
// a failed program; 128 + the signal that stopped the run.
int resultStatus(const Report &report);

// Whether other processes took a noticeable share of the machine before or
// during the rounds; why says when.
bool machineBusy(const Report &report, std::string *why = nullptr);

} // namespace pc

#endif
