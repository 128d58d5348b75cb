/*
 * Builds the report before anything runs: its settings from the options and the machine, its rows
 * from the catalog, and which rows get a traced run. newReport comes first, since planRows reads
 * the builds and core count it fills in, and planTrace reads the rows and statuses planRows gave.
 * Rows whose program is absent or not executable are kept with a failing status, not dropped.
 */
#include "plan.h"
#include "child.h"

#include <ctime>
#include <random>
#include <unistd.h>

namespace pc {

namespace {

// In a scan only the scanned family counts, and never its fixed-feed programs. An only list keeps
// an entry named there by row or by program, and a skip list drops it by either name, even when
// the only list names it too.
bool selected(const Options &opt, const Entry &e)
{
    if (opt.scan && (e.family != opt.scanFamily || e.feed == Feed::Fixed))
        return false;
    if (!opt.only.empty() && !opt.only.count(e.row) && !opt.only.count(e.program))
        return false;
    return !opt.skip.count(e.row) && !opt.skip.count(e.program);
}

bool sanitized(const Build &b)
{
    for (const auto &kv : b.info)
        if (kv.second.find("-fsanitize") != std::string::npos)
            return true;
    return false;
}

} // namespace

Report newReport(const Options &opt, const std::string &runnerFlags)
{
    Report rep;
    std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    rep.started = buf;
    rep.runs = opt.runs;
    rep.warmup = opt.warmup;
    rep.budgetSeconds = opt.budget;
    rep.precision = opt.precision;
    rep.order = opt.order;
    rep.estimator = opt.estimator;
    rep.timeoutSeconds = opt.timeout;
    rep.cpus = opt.cpus;
    rep.trace = opt.trace;
    rep.scan = opt.scan;
    rep.seed = opt.seedGiven ? opt.seed : static_cast<unsigned>(std::random_device{}());
    rep.builds = opt.builds;
    for (Build &b : rep.builds)
        b.info = buildInfo(b.bin);
    rep.machine = machineInfo();
    rep.cores = static_cast<int>(allowedCpus().size());
#if defined(__clang__)
    rep.runnerCompiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    rep.runnerCompiler = std::string("gcc ") + __VERSION__;
#endif
    rep.runnerFlags = runnerFlags;
    return rep;
}

void planRows(const Options &opt, Report &rep)
{
    // Outside a scan the list holds one placeholder bound, 0, so the loops below run once; that 0
    // never becomes a row's bound, since n is then chosen from the entry and the options.
    std::vector<int64_t> scanNs = opt.scan ? opt.scanNs : std::vector<int64_t>{0};
    bool anyPresent = false, anySelected = false;
    for (int64_t scanN : scanNs)
        for (const Entry &e : catalog()) {
            if (!selected(opt, e))
                continue;
            anySelected = true;
            auto given = opt.n.find(e.row);
            // A fixed-feed program always runs at its own default; otherwise the scanned bound
            // wins, then a bound given for its row, then the default.
            int64_t n = e.feed == Feed::Fixed ? e.defaultN
                        : opt.scan             ? scanN
                        : given != opt.n.end() ? given->second
                                               : e.defaultN;
            // A program that is not threaded gets a single row at every allowed core rather than
            // one row per asked CPU count.
            std::vector<int> cpus = e.threaded ? opt.cpus : std::vector<int>{rep.cores};
            for (int k : cpus)
                for (std::size_t b = 0; b < rep.builds.size(); ++b) {
                    Row u;
                    u.entry = &e;
                    u.build = static_cast<int>(b);
                    u.n = n;
                    u.cpus = k;
                    const Build &build = rep.builds[b];
                    std::string path = build.bin + "/" + e.program + build.suffix;
                    if (access(path.c_str(), F_OK) != 0) {
                        setStatus(u, Status::Missing);
                    } else {
                        anyPresent = true;
                        // Through a loader the file need not be executable itself.
                        if (build.prefix.empty() && access(path.c_str(), X_OK) != 0)
                            setStatus(u, Status::Error, path + " is not executable");
                    }
                    rep.rows.push_back(u);
                }
        }
    // Both checks come after the loop: a selection whose programs exist in no build is a usage
    // error, while a program missing from only some builds just marks those rows.
    if (!anySelected)
        throw UsageError(opt.scan ? "the scanned family has no program left to run" : "no program selected");
    if (!anyPresent) {
        std::string folders;
        for (const Build &b : rep.builds)
            folders += (folders.empty() ? "" : ", ") + b.bin;
        throw UsageError("none of the selected programs is in " + folders);
    }
}

bool atLargestCpus(const Report &rep, const Row &u)
{
    for (const Row &o : rep.rows)
        if (o.entry == u.entry && o.build == u.build && o.n == u.n && o.cpus > u.cpus)
            return false;
    return true;
}

// A row is at its fewest when no other row of its entry, build and bound asks fewer CPUs, so a row
// alone in its group is both fewest and largest.
bool atFewestCpus(const Report &rep, const Row &u)
{
    for (const Row &o : rep.rows)
        if (o.entry == u.entry && o.build == u.build && o.n == u.n && o.cpus < u.cpus)
            return false;
    return true;
}

void planTrace(const Options &opt, Report &rep, const std::string &traceLib, const std::string &scratchProblem)
{
    std::string libProblem = scratchProblem;
    if (libProblem.empty() && access(traceLib.c_str(), F_OK) != 0)
        libProblem = traceLib + " is missing";
    else if (libProblem.empty() && access(traceLib.c_str(), R_OK) != 0)
        libProblem = traceLib + " is not readable";
    // The first reason that applies becomes the note, and only a row that meets none is marked to
    // be traced.
    for (Row &u : rep.rows) {
        if (failed(u))
            continue;
        // Pinned to its fewest CPUs, each worker's CPU time is the work it
        // was given, not the share of the CPUs the scheduler gave it.
        if (!atFewestCpus(rep, u))
            continue;
        const Build &b = rep.builds[static_cast<std::size_t>(u.build)];
        if (!opt.trace)
            u.traceNote = "--no-trace";
        else if (!b.prefix.empty())
            u.traceNote = "run through a loader";
        else if (sanitized(b))
            u.traceNote = "a sanitizer build, whose runtime must be loaded first";
        else if (!libProblem.empty())
            u.traceNote = libProblem;
        else
            u.traceWanted = true;
    }
}

} // namespace pc
