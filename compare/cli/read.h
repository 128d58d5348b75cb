// The command line's values read into Options, one reader an option: what
// parseOptions calls once CLI11 has checked their forms. Bad usage throws
// UsageError.
#ifndef PRIME_COMPARE_READ_H
#define PRIME_COMPARE_READ_H

#include "cli/options.h"

#include <set>
#include <string>
#include <vector>

namespace pc {

// The rows the options may name: the catalog's and the commands'.
struct Named {
    std::vector<Entry> made; // the commands
    std::vector<const Entry *> entries;
    // A command set against a program with a bound of its own runs at it.
    bool fixedBound(const Entry &e) const;
};

// --n FAMILY=N, PROGRAM=N or NAME=N: the bounds by row name, into o.n.
void readBounds(const std::vector<std::string> &given, const Named &named, Options &o);

// --only or --skip (opt): names of rows or programs, comma-separated.
void readNames(const char *opt, const std::string &list, const Named &named, std::set<std::string> &into);

// --budget or --timeout (opt): seconds, a plain decimal number from least
// to kMostSeconds; the message of a bad one says what is wrong with it.
double readSeconds(const char *opt, const std::string &text, double least);

// --runs or --warmup (opt): a whole number in digits, from least to most.
int readWhole(const char *opt, const std::string &text, int least, int most);

// --scan FAMILY=N1,N2,...: the family and its bounds, after the --n bounds.
void readScan(const std::string &scan, const Named &named, Options &o);

// --cpus "1,2" or "1-4" or both: counts of CPUs, each at most what the
// runner may use; sorted.
std::vector<int> cpuList(const std::string &text);
// Without --cpus: 1 and all.
std::vector<int> defaultCpus();

// --precision 5% or 0.05.
double readPrecision(const std::string &precision);

// --seed: 0 to 2^32 - 1.
unsigned readSeed(const std::string &seed);

// A --prefix's words, its command found on PATH.
std::vector<std::string> loaderCommand(const std::string &text);

} // namespace pc

#endif
