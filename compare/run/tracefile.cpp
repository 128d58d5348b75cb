#include "run/tracefile.h"
#include "run/machine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace pc {

namespace fs = std::filesystem;

std::string tracePattern(const std::string &folder, int k)
{
    return fmt::format("{}/trace{}.%p", folder, k);
}

// thread_starts=S lock_acquisitions=A contended=C lock_wait_ns=W
// main_cpu_ns=M lock_hold_ns=H threads_not_ended=K
// thread index=I slot=P cpu_ns=T ended=E     (a line a thread)
std::optional<Trace> parseTrace(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    Trace t;
    long long ns = 0;
    if (std::sscanf(line.c_str(), "thread_starts=%ld lock_acquisitions=%ld contended=%ld lock_wait_ns=%lld",
                    &t.threadStarts, &t.lockAcquisitions, &t.contended, &ns) != 4)
        return std::nullopt;
    t.lockWaitMs = static_cast<double>(ns) / 1e6;
    long long main = -1, hold = 0, notEnded = 0;
    if (std::getline(in, line) &&
        std::sscanf(line.c_str(), "main_cpu_ns=%lld lock_hold_ns=%lld threads_not_ended=%lld", &main, &hold,
                    &notEnded) == 3) {
        t.mainCpuMs = main < 0 ? -1 : static_cast<double>(main) / 1e6;
        t.lockHoldMs = static_cast<double>(hold) / 1e6;
    }
    while (std::getline(in, line)) {
        long index = 0;
        int slot = -1, ended = 0;
        long long cpu = -1;
        if (std::sscanf(line.c_str(), "thread index=%ld slot=%d cpu_ns=%lld ended=%d", &index, &slot, &cpu, &ended) != 4)
            continue;
        t.threads.push_back({index, slot, cpu < 0 ? -1 : static_cast<double>(cpu) / 1e6});
    }
    return t;
}

std::optional<Trace> readTraces(const std::string &folder, int k)
{
    std::string prefix = fmt::format("trace{}.", k);
    std::optional<Trace> sum;
    std::error_code ec;
    for (const auto &f : fs::directory_iterator(folder, ec)) {
        std::string name = f.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string text = readSmallFile(f.path().string(), 1 << 20);
        fs::remove(f.path(), ec);
        std::optional<Trace> t = parseTrace(text);
        if (!t)
            continue;
        if (!sum) {
            sum = t;
            continue;
        }
        sum->threadStarts += t->threadStarts;
        sum->lockAcquisitions += t->lockAcquisitions;
        sum->contended += t->contended;
        sum->lockWaitMs += t->lockWaitMs;
        sum->lockHoldMs += t->lockHoldMs;
        if (t->mainCpuMs >= 0)
            sum->mainCpuMs = std::max(0.0, sum->mainCpuMs) + t->mainCpuMs;
        sum->threads.insert(sum->threads.end(), t->threads.begin(), t->threads.end());
    }
    return sum;
}

} // namespace pc
