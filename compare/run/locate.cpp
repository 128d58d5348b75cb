/*
 * Chooses where the suite's programs are found and where the report page goes by default;
 * ownLocation computes the answer once and defaultPagePath builds on it.
 */
#include "run/locate.h"

#include "run/own_process.h"

#include <filesystem>

// The install's libexec folder of the suite, relative to its bin folder.
#ifndef PRIME_COMPARE_LIBEXEC
#define PRIME_COMPARE_LIBEXEC "../libexec/primesuite"
#endif

namespace pc {

Location locate(const std::string &runnerDir, const std::string &libexecFromBin)
{
    namespace fs = std::filesystem;
    fs::path installed = fs::path(runnerDir) / libexecFromBin;
    std::error_code ec;
    // An empty libexecFromBin is never installed, and a filesystem error counts as no folder;
    // either way the runner's own folder is used.
    if (!libexecFromBin.empty() && fs::is_directory(installed, ec))
        return {installed.lexically_normal().string(), true};
    return {runnerDir, false};
}

const Location &ownLocation()
{
    static const Location own = locate(runnerDir(), PRIME_COMPARE_LIBEXEC);
    return own;
}

std::string defaultPagePath()
{
    return ownLocation().installed ? std::string("prime-compare.html") : runnerDir() + "/prime-compare.html";
}

} // namespace pc
