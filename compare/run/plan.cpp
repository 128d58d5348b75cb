/*
 * Turns the parsed options into the run's Settings and its list of rows, then decides for each row
 * whether it may be traced. planRows crosses each selected entry with its bound, its CPU counts
 * and the builds, marking programs that are missing or not executable instead of dropping them,
 * and throws a UsageError when nothing is selected or nothing selected is present. planTrace works
 * on the rows planRows made and on the builds in rep.settings, so both must be filled first.
 * atLargestCpus and atFewestCpus compare a row with its siblings that differ only in CPU count.
 */
#include "run/plan.h"
#include "run/child.h"

#include <ctime>
#include <elf.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace pc {

namespace {

bool selected(const Options &opt, const Entry &e)
{
    // In a scan only the scanned family counts, and a fixed-feed entry is left out, since its
    // bound is always its default (see planRows).
    if (opt.scan && (e.family != opt.scanFamily || e.feed == Feed::Fixed))
        return false;
    // A command is selected by its name only: its program may be anything.
    auto names = [&](const std::set<std::string> &list) {
        return list.count(e.row) || (!e.isCommand && list.count(e.program));
    };
    if (!opt.only.empty() && !names(opt.only))
        return false;
    // A name in both lists is not selected: skip wins over only.
    return !names(opt.skip);
}

// An ELF executable with no program interpreter is linked statically: no
// library can be preloaded into it. A script or anything else may start
// one that can.
bool staticElf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr h{};
    // A file shorter than a header, not ELF, not 64-bit, or with an unusual program-header size
    // counts as not static, so tracing is not refused on this ground.
    if (!in.read(reinterpret_cast<char *>(&h), sizeof h) ||
        std::string(reinterpret_cast<char *>(h.e_ident), SELFMAG) != ELFMAG || h.e_ident[EI_CLASS] != ELFCLASS64 ||
        h.e_phentsize != sizeof(Elf64_Phdr))
        return false;
    in.seekg(static_cast<std::streamoff>(h.e_phoff));
    for (int i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr ph{};
        if (!in.read(reinterpret_cast<char *>(&ph), sizeof ph))
            return false;
        // A PT_INTERP header names a dynamic loader; a table cut short also gives false.
        if (ph.p_type == PT_INTERP)
            return false;
    }
    return true;
}

bool sanitized(const Build &b)
{
    // Any build-info value containing -fsanitize marks the whole build.
    for (const auto &kv : b.info)
        if (kv.second.find("-fsanitize") != std::string::npos)
            return true;
    return false;
}

} // namespace

Settings makeSettings(const Options &opt, const std::string &runnerFlags, const std::string &command,
                      const std::string &scratch)
{
    Settings set;
    std::time_t t = std::time(nullptr);
    char buf[32];
    // The start time in UTC, in ISO 8601 form to the second.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    set.started = buf;
    set.runs = opt.runs;
    set.warmup = opt.warmup;
    set.verifyRuns = opt.verifyRuns;
    set.edgeBounds = opt.edgeBounds;
    set.budgetSeconds = opt.budget;
    set.precision = opt.precision;
    set.order = opt.order;
    set.estimator = opt.estimator;
    set.timeoutSeconds = opt.timeout;
    set.cpus = opt.cpus;
    set.trace = opt.trace;
    set.scan = opt.scan;
    // Without a given seed one is drawn at random and kept in the settings just as a given one
    // would be.
    set.seed = opt.seedGiven ? opt.seed : static_cast<unsigned>(std::random_device{}());
    set.builds = opt.builds;
    // Each build's compiler facts come from its build-info.txt; a build without one gets an empty
    // list.
    for (Build &b : set.builds)
        b.info = buildInfo(b.bin);
    set.machine = machineInfo();
    // The cores are the CPUs of the affinity mask, not all those online; rows that are not
    // threaded run at this count.
    set.cores = static_cast<int>(allowedCpus().size());
#if defined(__clang__)
    set.runnerCompiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    set.runnerCompiler = std::string("gcc ") + __VERSION__;
#endif
    set.runnerFlags = runnerFlags;
    set.command = command;
    set.outputs = opt.outputs;
    set.wide = opt.wide;
    set.scratch = scratch;
    return set;
}

void planRows(const Options &opt, Report &rep)
{
    // Without a scan there is one pass with a bound of 0, which the choice of bound below never
    // uses.
    std::vector<int64_t> scanNs = opt.scan ? opt.scanNs : std::vector<int64_t>{0};
    bool anyPresent = false, anySelected = false;
    // The rows of the commands point to these.
    rep.commands = opt.commands;
    for (int64_t scanN : scanNs)
        for (const Entry *entry : selectable(opt)) {
            const Entry &e = *entry;
            if (!selected(opt, e))
                continue;
            anySelected = true;
            auto given = opt.n.find(e.row);
            // The bound, in order of precedence: a fixed feed's default, then the scan's bound,
            // then the row's own bound from the options, then the default.
            int64_t n = e.feed == Feed::Fixed ? e.defaultN
                        : opt.scan             ? scanN
                        : given != opt.n.end() ? given->second
                                               : e.defaultN;
            // A threaded entry gets one row for each CPU count asked for; any other runs once, at
            // every allowed core.
            std::vector<int> cpus = e.threaded ? opt.cpus : std::vector<int>{rep.settings.cores};
            // A command is no build's program: one row a CPU count, found
            // and checked when the options were read.
            std::size_t builds = e.isCommand ? 1 : rep.settings.builds.size();
            for (int k : cpus)
                for (std::size_t b = 0; b < builds; ++b) {
                    Row u;
                    u.entry = &e;
                    u.build = static_cast<int>(b);
                    u.n = n;
                    u.cpus = k;
                    if (e.isCommand) {
                        anyPresent = true;
                        rep.rows.push_back(u);
                        continue;
                    }
                    const Build &build = rep.settings.builds[b];
                    std::string path = build.bin + "/" + e.program + build.suffix;
                    // A missing program still gets a row, marked Missing; planning fails below
                    // only when no selected row has a program present.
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
    // anySelected is set before any file is checked; anyPresent only for commands and for programs
    // whose file exists.
    if (!anySelected)
        throw UsageError(opt.scan ? "the scanned family has no program left to run" : "no program selected");
    if (!anyPresent) {
        std::string folders;
        for (const Build &b : rep.settings.builds)
            folders += (folders.empty() ? "" : ", ") + b.bin;
        throw UsageError("none of the selected programs is in " + folders);
    }
}

// A row is at its largest count when no row of the same entry, build and bound has more CPUs: with
// rows at 1, 2 and 4 CPUs only the 4 is. A row without such siblings is both largest and fewest.
bool atLargestCpus(const std::vector<Row> &rows, const Row &u)
{
    for (const Row &o : rows)
        if (o.entry == u.entry && o.build == u.build && o.n == u.n && o.cpus > u.cpus)
            return false;
    return true;
}

bool atFewestCpus(const std::vector<Row> &rows, const Row &u)
{
    for (const Row &o : rows)
        if (o.entry == u.entry && o.build == u.build && o.n == u.n && o.cpus < u.cpus)
            return false;
    return true;
}

void planTrace(const Options &opt, Report &rep, const std::string &traceLib, const std::string &scratchProblem)
{
    // A scratch problem is reported ahead of the library's, and a missing library ahead of an
    // unreadable one.
    std::string libProblem = scratchProblem;
    if (libProblem.empty() && access(traceLib.c_str(), F_OK) != 0)
        libProblem = traceLib + " is missing";
    else if (libProblem.empty() && access(traceLib.c_str(), R_OK) != 0)
        libProblem = traceLib + " is not readable";
    for (Row &u : rep.rows) {
        // Every row, at each of its CPU counts: contention that shows only
        // when two CPUs run is seen in the row it holds back. The split of
        // the work is read at the fewest CPUs (analysis/why).
        if (failed(u))
            continue;
        // Commands were given build 0 in planRows; the loader and sanitizer checks below are
        // skipped for them.
        const Build &b = rep.settings.builds[static_cast<std::size_t>(u.build)];
        // The first reason that applies becomes the note; only a row that meets none of them is
        // traced.
        if (!opt.trace)
            u.traceNote = "--no-trace";
        else if (u.entry->isCommand && staticElf(u.entry->program))
            u.traceNote = "linked statically: the trace library cannot be loaded into it";
        // A command is run as it is, whatever the builds are.
        else if (!u.entry->isCommand && !b.prefix.empty())
            u.traceNote = "run through a loader";
        else if (!u.entry->isCommand && sanitized(b))
            u.traceNote = "a sanitizer build, whose runtime must be loaded first";
        else if (!libProblem.empty())
            u.traceNote = libProblem;
        else
            u.traceWanted = true;
    }
}

} // namespace pc
