// The end of a run: the table on standard output, then every file asked
// for, whatever failed before, and the exit status all of it comes to.
#ifndef PRIME_COMPARE_PUBLISH_H
#define PRIME_COMPARE_PUBLISH_H

#include "model.h"
#include "report/files.h"

#include <functional>
#include <vector>

namespace pc {

// The files the settings ask for, as they will be written, with the option
// that asks for each: what the path checks take.
std::vector<OutputPath> outputPaths(const Settings &settings);

// The files a run needs and no output may replace, with what each is: the
// programs of the suite in each --bin folder, the builds' loaders, the
// commands' programs, the trace library and the runner itself.
std::vector<OutputPath> neededFiles(const Report &report, const std::string &traceLib);

// Writes the table and the files of an analysed report; returns the exit
// status, which the JSON file records too (in report.state): the results'
// status, 3 when an output was lost, 128 + the signal when a stop signal
// came, before the end or while the outputs were written: stopSignal is the
// schedule's reader of it (none: the one the run state recorded).
int publish(Report &report, const std::function<int()> &stopSignal = nullptr);

} // namespace pc

#endif
