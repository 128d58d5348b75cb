// Facts about the machine and the builds, recorded with the figures.
#ifndef PRIME_COMPARE_MACHINE_H
#define PRIME_COMPARE_MACHINE_H

#include <string>
#include <utility>
#include <vector>

namespace pc {

std::vector<std::pair<std::string, std::string>> machineInfo();

// Compiler and flags of the build that made the programs of bin, from the
// build-info.txt that the suite's CMake run leaves beside bin.
std::vector<std::pair<std::string, std::string>> buildInfo(const std::string &bin);

// A regular file's first limit bytes, read without blocking on anything
// else (a FIFO or a device gives "").
std::string readSmallFile(const std::string &path, std::size_t limit);

// What the rest of the machine did over a stretch of the run: the load
// average at its end, and the share of all CPU time that went to other
// processes and to the hypervisor (steal).
struct LoadWindow {
    double loadavg1 = 0;
    double otherPct = 0;   // CPU time of other processes, % of the machine's
    double stealPct = 0;
};

class LoadWatch {
public:
    LoadWatch();           // starts the first stretch
    LoadWindow next();     // ends a stretch and starts the next
private:
    struct Mark {
        double busyMs = 0, stealMs = 0, totalMs = 0, ownMs = 0;
    };
    static Mark mark();
    Mark last_;
};

// Busy: other processes took more than a tenth of the machine, or the
// hypervisor more than a twentieth.
inline constexpr double kOtherBusyPct = 10;
inline constexpr double kStealBusyPct = 5;
bool busy(const LoadWindow &w);

} // namespace pc

#endif
