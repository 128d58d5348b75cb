// The command line of prime-compare: what it asks for (Options), and its
// reader (parseOptions, with CLI11: the compare_cli library alone).
#ifndef PRIME_COMPARE_OPTIONS_H
#define PRIME_COMPARE_OPTIONS_H

#include "suite/catalog.h"
#include "model.h"
#include "run/limits.h"

#include <stdexcept>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pc {

struct Options {
    std::map<std::string, int64_t> n;   // bound by row name
    std::set<std::string> only, skip;   // row or program names
    int runs = 0, warmup = 1;           // runs 0: rounds as the budget allows
    int verifyRuns = kDefaultVerifyRuns; // untimed checked runs of a threaded row at its most CPUs
    bool edgeBounds = true;             // each checked row at its edge bounds first
    double budget = kDefaultBudgetSeconds, precision = 0.05;
    Order order = Order::Adjacent;
    Estimator estimator = Estimator::HodgesLehmann;
    double timeout = kDefaultTimeoutSeconds;
    std::string timeoutText = std::to_string(kDefaultTimeoutSeconds); // as given, for messages
    std::vector<Build> builds;
    // The files asked for, by option ("--json"): the outputs of
    // report/export.h. The page's is "" with --no-html.
    std::map<std::string, std::string> outputs;
    bool wide = false;                  // the full table even on a narrow terminal
    bool scan = false;
    Family scanFamily = Family::Listers;
    std::vector<int64_t> scanNs;
    std::vector<int> cpus;              // CPU counts for the threaded programs
    bool trace = true;
    unsigned seed = 0;
    bool seedGiven = false;
    bool quiet = false, list = false;
    // The --command rows, set against a program or not; their bounds are
    // settled (in defaultN, and in n where given).
    std::vector<std::shared_ptr<const Entry>> commands;
};

// The catalog's entries and the options' commands, in the order of the
// report's rows (command.cpp).
std::vector<const Entry *> selectable(const Options &options);

// Bad usage: main prints its message in one line and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the command line; prints the help and exits 0 for --help; throws
// UsageError for bad usage.
Options parseOptions(int argc, char **argv);

} // namespace pc

#endif
