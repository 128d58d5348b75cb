// Where the runner finds what was built with it, and where its page goes.
// In a build folder the suite's programs and the trace library are beside
// prime-compare, and so is its page. Installed, they are in
// ../libexec/primesuite from its bin/ folder (wherever the prefix was
// moved), and the page goes to the current folder: a run never writes
// into the prefix.
#ifndef PRIME_COMPARE_LOCATE_H
#define PRIME_COMPARE_LOCATE_H

#include <string>

namespace pc {

struct Location {
    std::string programs; // the suite's programs and prime-trace.so
    bool installed = false;
};

// The location of a runner in folder runnerDir, whose installed programs
// would be at runnerDir/libexecFromBin: installed when that folder exists.
Location locate(const std::string &runnerDir, const std::string &libexecFromBin);

// This runner's location, found once.
const Location &ownLocation();

// The report page when no --html is given.
std::string defaultPagePath();

} // namespace pc

#endif
