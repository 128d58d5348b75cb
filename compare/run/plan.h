// The plan of a run: which rows there are (each selected program of each
// build at each bound, the threaded ones at each CPU count; each command
// once a CPU count, whatever the builds), and which of them get a traced
// run.
#ifndef PRIME_COMPARE_PLAN_H
#define PRIME_COMPARE_PLAN_H

#include "model.h"
#include "cli/options.h"

#include <string>

namespace pc {

// The settings of a run, made once: the options', the machine's and the
// builds'. command repeats the run; scratch is the run's scratch folder.
Settings makeSettings(const Options &options, const std::string &runnerFlags, const std::string &command,
                      const std::string &scratch);

// Adds the rows of the options to the report. A program that is nowhere to
// be found, or a selection with nothing in it, is bad usage (UsageError).
void planRows(const Options &options, Report &report);

// The row of its program, build and bound with the fewest CPUs: the one
// whose trace gives the split of the work.
bool atFewestCpus(const std::vector<Row> &rows, const Row &row);

// Marks the rows to trace: each row, at each of its CPU counts, when the
// trace library can be preloaded into it; the others say why not
// (scratchProblem: there is no folder for the trace's files).
void planTrace(const Options &options, Report &report, const std::string &traceLib,
               const std::string &scratchProblem);

// The row of its program, build and bound with the most CPUs: the one
// warmed up and traced.
bool atLargestCpus(const std::vector<Row> &rows, const Row &row);

} // namespace pc

#endif
