// From runs to figures, once for every output: each row's statistics, the
// comparisons between rows, whether the machine was busy, and the exit
// status the results call for.
#ifndef PRIME_COMPARE_ANALYSIS_H
#define PRIME_COMPARE_ANALYSIS_H

#include "model.h"

#include <functional>
#include <string>
#include <vector>

namespace pc {

// Each row's figures and the comparisons between rows with their
// intervals: what the schedule's budget and precision rule reads between
// rounds (no Holm, no why, no sentences).
Results compareIntervals(const Settings &settings, const std::vector<Row> &rows);

// Once, after the runs: every result the outputs render, into
// report.results (figures, comparisons after Holm, outliers, why, the busy
// and resolved sentences).
void analyse(Report &report);

// A figure of each timed successful run of a row, in the order of the
// rounds.
std::vector<double> timedFigures(const Row &row, const std::function<double(const Run &)> &get);

// The times a row is compared by (its reported times, or wall times), one
// a timed successful run, in the order of the rounds.
std::vector<double> basisTimes(const Row &row, bool byWall);

// "24 of 26 comparisons within ±5% (half-widths: median ±3.1%, widest
// ±7.4%); not resolved in the budget: ...".
std::string resolvedLine(const Report &report);
// Where the runs took longer than --budget: by how much, and why; "" else.
std::string budgetOverrun(const Report &report);

// 0: every result verified or timing-only; 1: a wrong result, a time-out or
// a failed program; 128 + the signal that stopped the run.
int resultStatus(const Report &report);

// Whether other processes took a noticeable share of the machine before or
// during the rounds; why says when.
bool machineBusy(const Report &report, std::string *why = nullptr);

} // namespace pc

#endif
