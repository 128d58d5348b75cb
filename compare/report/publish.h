// The end of a run: the table on standard output, then every file asked
// for, whatever failed before, and the exit status all of it comes to.
#ifndef PRIME_COMPARE_PUBLISH_H
#define PRIME_COMPARE_PUBLISH_H

#include "model.h"
#include "cli/options.h"

#include <string>
#include <vector>

namespace pc {

// The outputs the options ask for, as their paths will be written.
std::vector<struct OutputPath> outputPaths(const Options &options);

// Writes the table and the files; returns the exit status, which the JSON
// file records too: the results' status, 3 when an output was lost, 128 +
// the signal when a stop signal came.
int publish(Report &report, const Options &options, const std::string &scratch);

} // namespace pc

#endif
