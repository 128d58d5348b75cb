/*
 * Reads back the trace library's count files from a traced run and turns them into one Trace.
 * tracePattern names the files, and the library fills %p with each process's pid. readTraces then
 * lists the folder for that run's prefix, reads and removes each file, parses it with parseTrace
 * and sums the counts over the processes. parseTrace passes each lock's name through functionName,
 * so names read as the source writes them.
 */
#include "run/tracefile.h"
#include "run/machine.h"

#include <fmt/format.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace pc {

namespace fs = std::filesystem;

std::string tracePattern(const std::string &folder, int k)
{
    // Example: folder "/tmp/x" and k 2 give "/tmp/x/trace2.%p". readTraces matches the prefix
    // "trace2.", so files of other traced runs, such as "trace12.", stay apart.
    return fmt::format("{}/trace{}.%p", folder, k);
}

// A function's name as the program's source has it: demangled, without
// its parameter list or an anonymous namespace's prefix.
std::string functionName(const std::string &symbol)
{
    int status = -1;
    // The demangled text is malloc'd and must be freed. A name that is not mangled gives a
    // non-zero status and comes back as it is.
    char *plain = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !plain) {
        std::free(plain);
        return symbol;
    }
    std::string name = plain;
    std::free(plain);
    if (!name.empty() && name.back() == ')') {
        // Walks back from the last ')' to the '(' that matches it and cuts there. Example:
        // "ns::f(int (*)(char))" reaches depth 0 at the first '(' and leaves "ns::f".
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
            if (depth == 0) {
                name.erase(i);
                break;
            }
        }
    }
    const std::string anonymous = "(anonymous namespace)::";
    // Removes every occurrence, including nested ones.
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.erase(at, anonymous.size());
    // A name that was all parameter list would come out empty, so the symbol is returned instead.
    return name.empty() ? symbol : name;
}

// thread_starts=S lock_acquisitions=A contended=C lock_wait_ns=W
// main_cpu_ns=M lock_hold_ns=H threads_not_ended=K [lock_hold_writing_ns=X [main_alone_cpu_ns=Y]]
// lock index=I acquisitions=A contended=C wait_ns=W hold_ns=H hold_writing_ns=X name=NAME
//                                             (a line a mutex, if any)
// thread index=I slot=P cpu_ns=T ended=E     (a line a thread)
std::optional<Trace> parseTrace(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    Trace t;
    long long ns = 0;
    // Without all four leading counts the text is not taken as a trace.
    if (std::sscanf(line.c_str(), "thread_starts=%ld lock_acquisitions=%ld contended=%ld lock_wait_ns=%lld",
                    &t.threadStarts, &t.lockAcquisitions, &t.contended, &ns) != 4)
        return std::nullopt;
    t.lockWaitMs = static_cast<double>(ns) / 1e6;
    // main and alone start at -1, so a field the line lacks reads as unknown. writing starts at 0,
    // so it counts as nothing apart.
    long long main = -1, hold = 0, notEnded = 0, writing = 0, alone = -1;
    // The writing figure came later: a file without it wrote nothing apart;
    // the main thread's time alone later still: without it, unknown.
    if (std::getline(in, line) &&
        std::sscanf(line.c_str(),
                    "main_cpu_ns=%lld lock_hold_ns=%lld threads_not_ended=%lld lock_hold_writing_ns=%lld "
                    "main_alone_cpu_ns=%lld",
                    &main, &hold, &notEnded, &writing, &alone) >= 3) {
        t.mainCpuMs = main < 0 ? -1 : static_cast<double>(main) / 1e6;
        t.mainAloneCpuMs = alone < 0 ? -1 : static_cast<double>(alone) / 1e6;
        t.lockHoldMs = static_cast<double>(hold) / 1e6;
        t.lockHoldWritingMs = static_cast<double>(writing) / 1e6;
    }
    while (std::getline(in, line)) {
        long index = 0;
        long long wait = 0, held = 0, wrote = 0;
        TraceLock lock;
        int nameAt = -1;
        // %n is not counted in the return value. nameAt > 0 shows that the scan reached "name=",
        // and the name is the rest of the line.
        if (std::sscanf(line.c_str(),
                        "lock index=%ld acquisitions=%ld contended=%ld wait_ns=%lld hold_ns=%lld "
                        "hold_writing_ns=%lld name=%n",
                        &index, &lock.acquisitions, &lock.contended, &wait, &held, &wrote, &nameAt) == 6 &&
            nameAt > 0) {
            lock.name = functionName(line.substr(static_cast<size_t>(nameAt)));
            lock.waitMs = static_cast<double>(wait) / 1e6;
            lock.holdMs = static_cast<double>(held) / 1e6;
            lock.holdWritingMs = static_cast<double>(wrote) / 1e6;
            t.locks.push_back(lock);
            continue;
        }
        int slot = -1, ended = 0;
        long long cpu = -1;
        // Lines that match neither form are skipped.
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
    // With the error code, a folder that cannot be listed yields no files and so no trace.
    for (const auto &f : fs::directory_iterator(folder, ec)) {
        std::string name = f.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The read is given a limit of 1 << 20 bytes.
        std::string text = readSmallFile(f.path().string(), 1 << 20);
        // The file is removed whether or not it parses, so no later read finds it.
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
        sum->lockHoldWritingMs += t->lockHoldWritingMs;
        sum->locks.insert(sum->locks.end(), t->locks.begin(), t->locks.end());
        // A process that did not say its main thread's time alone makes
        // the sum's unknown.
        sum->mainAloneCpuMs = sum->mainAloneCpuMs < 0 || t->mainAloneCpuMs < 0 ? -1 : sum->mainAloneCpuMs + t->mainAloneCpuMs;
        // -1 means unknown. A known figure adds to the sum, which counts an unknown sum as 0.
        // Example: a sum of -1 and a file's 5 ms give 5 ms.
        if (t->mainCpuMs >= 0)
            sum->mainCpuMs = std::max(0.0, sum->mainCpuMs) + t->mainCpuMs;
        // Threads and locks of every process are appended, not merged by index.
        sum->threads.insert(sum->threads.end(), t->threads.begin(), t->threads.end());
    }
    return sum;
}

} // namespace pc
