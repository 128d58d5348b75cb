/*
 * Gathers facts about the machine and the builds for the report, and measures how busy the rest of
 * the machine is between marks. Every file goes through readSmallFile, so a missing, unreadable or
 * non-regular file gives empty text, and the lookups fall back to uname or "unknown". LoadWatch
 * keeps the previous mark; each next() compares /proc/stat and the runner's own rusage with it,
 * then makes the new mark the last, so windows follow one another without gaps.
 */
#include "run/machine.h"

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace pc {

namespace {

std::string trim(const std::string &s)
{
    std::size_t a = s.find_first_not_of(" \t\"");
    std::size_t b = s.find_last_not_of(" \t\"");
    // Quotes count as blanks, so PRETTY_NAME="X Y" gives X Y; a value of only blanks and quotes
    // gives empty.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The value after "key<sep>" on the first line that starts with key.
std::string lookup(const std::string &file, const std::string &key, char sep)
{
    // Read whole, without a file stream: out of descriptors, a failed
    // stream open is no worse than an empty text.
    std::istringstream in(readSmallFile(file, 1 << 20));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::size_t p = line.find(sep, key.size());
        if (p == std::string::npos)
            continue;
        // Only blanks may stand between key and separator: "model name\t: X" matches, while "model
        // names: X" is passed over.
        if (trim(line.substr(key.size(), p - key.size())).empty())
            return trim(line.substr(p + 1));
    }
    return std::string();
}

} // namespace

std::vector<std::pair<std::string, std::string>> machineInfo()
{
    std::vector<std::pair<std::string, std::string>> info;
    std::string cpu = lookup("/proc/cpuinfo", "model name", ':');
    struct utsname u;
    bool haveUname = uname(&u) == 0;
    if (cpu.empty() && haveUname)
        cpu = u.machine;
    info.push_back({"processor", cpu.empty() ? "unknown" : cpu});
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it fails; the count recorded never drops below 1.
    info.push_back({"cores", std::to_string(cores > 0 ? cores : 1)});
    std::string os = lookup("/etc/os-release", "PRETTY_NAME", '=');
    if (haveUname) {
        std::string kernel = std::string(u.sysname) + " " + u.release;
        info.push_back({"os", os.empty() ? kernel : os + ", " + kernel});
        info.push_back({"arch", u.machine});
        info.push_back({"host", u.nodename});
    } else {
        info.push_back({"os", os.empty() ? "unknown" : os});
    }
    return info;
}

std::string readSmallFile(const std::string &path, std::size_t limit)
{
    // O_NONBLOCK: a FIFO planted under the name opens at once, and is then
    // refused as no regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::string();
    struct stat st;
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        ssize_t k;
        // Reading stops once limit bytes are held; the last chunk may overshoot by up to 4095
        // bytes, which is cut back below.
        while (text.size() < limit && (k = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(k));
        if (text.size() > limit)
            text.resize(limit);
    }
    close(fd);
    return text;
}

std::vector<std::pair<std::string, std::string>> buildInfo(const std::string &bin)
{
    // Written by the build's CMake run: one key=value a line.
    std::vector<std::pair<std::string, std::string>> info;
    std::istringstream in(readSmallFile(bin + "/../build-info.txt", 64 * 1024));
    std::string line;
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        // Lines without '=' or with an empty key are skipped; the key is kept as written and only
        // the value is trimmed.
        if (eq == std::string::npos || eq == 0)
            continue;
        info.push_back({line.substr(0, eq), trim(line.substr(eq + 1))});
    }
    return info;
}

LoadWatch::Mark LoadWatch::mark()
{
    Mark m;
    // /proc/stat counts in clock ticks; at 100 ticks a second one tick is 10 ms.
    double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::istringstream in(readSmallFile("/proc/stat", 1 << 16));
    std::string word;
    in >> word;
    // When /proc/stat cannot be read or does not begin with the aggregate cpu line, the mark holds
    // only the runner's own time, and next() then reports no shares because no total passed.
    if (word == "cpu") {
        // user nice system idle iowait irq softirq steal
        double v[8] = {};
        for (double &x : v)
            in >> x;
        for (double x : v)
            m.totalMs += x * tick;
        // Busy time is everything but idle and iowait, the fourth and fifth fields.
        m.busyMs = m.totalMs - (v[3] + v[4]) * tick;
        m.stealMs = v[7] * tick;
    }
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    // The runner's own CPU time and that of its reaped children, so that next() can leave the
    // runner and its programs out of what other processes used.
    for (const struct rusage *u : {&self, &children})
        m.ownMs += (u->ru_utime.tv_sec + u->ru_stime.tv_sec) * 1000.0 +
                   (u->ru_utime.tv_usec + u->ru_stime.tv_usec) / 1000.0;
    return m;
}

LoadWatch::LoadWatch() : last_(mark()) {}

LoadWindow LoadWatch::next()
{
    Mark now = mark();
    LoadWindow w;
    double total = now.totalMs - last_.totalMs;
    if (total > 0) {
        // Other processes' time is busy time less steal and less the runner's own, clamped at
        // zero. Example: 4000 ms of machine time, 1500 busy, 100 steal and 1200 own give 200 ms,
        // which is 5%.
        double other = now.busyMs - last_.busyMs - (now.stealMs - last_.stealMs) - (now.ownMs - last_.ownMs);
        w.otherPct = std::max(0.0, other) * 100 / total;
        w.stealPct = (now.stealMs - last_.stealMs) * 100 / total;
    }
    // When /proc/loadavg cannot be read, loadavg1 stays 0.
    std::istringstream in(readSmallFile("/proc/loadavg", 256));
    in >> w.loadavg1;
    last_ = now;
    return w;
}

bool busy(const LoadWindow &w)
{
    return w.otherPct > kOtherBusyPct || w.stealPct > kStealBusyPct;
}

} // namespace pc
