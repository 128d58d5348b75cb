/*
 * Collects per-process trace files. tracePattern names the files of run k in a folder, with "%p"
 * left as written. readTraces reads each file whose name starts with "trace" followed by k and a
 * dot, then deletes it. It parses each file's first line with parseTrace and adds up the figures
 * of every file that parses.
 */
#include "tracefile.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pc {

namespace fs = std::filesystem;

std::string tracePattern(const std::string &folder, int k)
{
    return fmt::format("{}/trace{}.%p", folder, k);
}

// thread_starts=S lock_acquisitions=A contended=C lock_wait_ns=W
std::optional<Trace> parseTrace(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    // Empty text gives no trace.
    if (!std::getline(in, line))
        return std::nullopt;
    Trace t;
    long long ns = 0;
    // All four fields must be read, in this order, or the text gives no trace.
    if (std::sscanf(line.c_str(), "thread_starts=%ld lock_acquisitions=%ld contended=%ld lock_wait_ns=%lld",
                    &t.threadStarts, &t.lockAcquisitions, &t.contended, &ns) != 4)
        return std::nullopt;
    // For example, 2500000 ns becomes 2.5 ms.
    t.lockWaitMs = static_cast<double>(ns) / 1e6;
    return t;
}

std::optional<Trace> readTraces(const std::string &folder, int k)
{
    std::string prefix = fmt::format("trace{}.", k);
    std::optional<Trace> sum;
    std::error_code ec;
    // A folder that cannot be read sets ec, the loop reads nothing, and the result is no trace.
    for (const auto &f : fs::directory_iterator(folder, ec)) {
        std::string name = f.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Each file is removed after it is read, even one that does not parse.
        fs::remove(f.path(), ec);
        std::optional<Trace> t = parseTrace(text.str());
        if (!t)
            continue;
        // The first trace that parses starts the sum, so no parsed trace leaves nullopt.
        if (!sum) {
            sum = t;
            continue;
        }
        sum->threadStarts += t->threadStarts;
        sum->lockAcquisitions += t->lockAcquisitions;
        sum->contended += t->contended;
        sum->lockWaitMs += t->lockWaitMs;
    }
    return sum;
}

} // namespace pc
