// The report as JSON, through nlohmann-json.
#include "names.h"
#include "report/export.h"
#include "report/text.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fmt/format.h>

namespace pc {

namespace {

using nlohmann::json;

// Text as given where it is UTF-8; each byte that is not is shown as \xHH,
// never re-encoded as another character.
std::string utf8Text(const std::string &s)
{
    // Every text this file writes passes through here, so the final dump meets no invalid UTF-8
    // from a label, path, detail or command word.
    return escapeBytes(s, Escape::Utf8);
}

// JSON has no NaN or infinity, so a non-finite value becomes null just like a missing one. For
// example, an interval bound of infinity is written as null, not as a number.
json optionalNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

// A missing count becomes null, while a real zero stays 0. This lets a reader tell a counter that
// was not read from one that read nothing.
json optionalCount(const std::optional<uint64_t> &v)
{
    return v ? json(*v) : json(nullptr);
}

// With no runs (n of zero) the whole block is null rather than an object of zeros. Otherwise
// "runs" repeats n beside the five statistics.
json stats(const Describe &d)
{
    if (!d.n)
        return nullptr;
    return {{"median", d.median}, {"mean", d.mean}, {"sd", d.sd}, {"min", d.min}, {"max", d.max}, {"runs", d.n}};
}

// Null when the row's figures carry no why. A row without a trace still gets one, with an empty
// thread_cpu_ms array.
json whyJson(const Row &u, const RowFigures &fig)
{
    if (!fig.why)
        return nullptr;
    const Why &w = *fig.why;
    json threads = json::array();
    // Thread times are listed in the trace's own order. A negative cpuMs marks a thread with no
    // reading and is written as null.
    if (u.trace)
        for (const TraceThread &t : u.trace->threads)
            threads.push_back(t.cpuMs >= 0 ? json(t.cpuMs) : json(nullptr));
    json projected = json::array();
    // A projection's low and high are null when it has no interval. "projection": true tags each
    // entry as projected rather than measured.
    for (const Why::Projection &p : w.projected)
        projected.push_back({{"cpus", p.cpus}, {"speedup", p.speedup}, {"low", p.interval ? json(p.low) : json(nullptr)},
                             {"high", p.interval ? json(p.high) : json(nullptr)},
                             {"limit", nameOf(p.limit)}, {"projection", true}});
    return {{"thread_cpu_ms", threads},
            {"worker_cpu_ms", w.workerCpuMs},
            {"main_cpu_ms", w.mainCpuMs},
            {"imbalance", w.imbalance},
            {"split_bound", w.splitBound},
            {"lock_hold_ms", w.lockHoldMs},
            {"traced_serial_share", w.tracedSerial},
            {"serial_fraction", optionalNumber(w.serialFraction)},
            {"serial_fraction_low", optionalNumber(w.serialLow)},
            {"serial_fraction_high", optionalNumber(w.serialHigh)},
            {"projected", projected},
            {"main_alone_cpu_ms", w.mainAloneMs},
            {"main_works", w.mainWorks},
            {"split_claimed", w.splitClaimed},
            {"disturbed", w.disturbed},
            {"untested", w.untested},
            {"line", utf8Text(w.line)},
            {"split_cpus", w.splitCpus}};
}

// A row's build; a command is no build's.
json buildOf(const Report &rep, const Row &row)
{
    // Commands are not tied to a build and get null; any other row gets the label buildLabel gives
    // it, escaped.
    return row.entry->isCommand ? json(nullptr) : json(utf8Text(buildLabel(rep, row)));
}

// The command is kept as an array of words, each escaped on its own, so a word holding a space
// cannot be confused with two words.
json commandLine(const Entry &e)
{
    if (!e.isCommand)
        return nullptr;
    json words = json::array();
    for (const std::string &w : e.command)
        words.push_back(utf8Text(w));
    return words;
}

json load(const LoadWindow &w)
{
    // "busy" is worked out by busy() from this same window, so it always agrees with the three
    // figures beside it.
    return {{"loadavg1", w.loadavg1}, {"other_cpu_pct", w.otherPct}, {"steal_pct", w.stealPct}, {"busy", busy(w)}};
}

json settingsJson(const Report &rep)
{
    const Settings &set = rep.settings;
    // A row's bound; with --scan, the list of the bounds it ran at.
    json n = json::object();
    // Keyed by the entry's row name. Without --scan, rows sharing a name overwrite each other and
    // the last one's n stays.
    for (const Row &u : rep.rows) {
        json &v = n[u.entry->row];
        // With --scan, the first row starts a list and later rows append only when their n differs
        // from the list's last element. Rows at 100, 100, 1000 give [100, 1000], while 100, 1000,
        // 100 gives [100, 1000, 100].
        if (!set.scan)
            v = u.n;
        else if (v.is_null())
            v = json::array({u.n});
        else if (v.back() != u.n)
            v.push_back(u.n);
    }
    // rounds_run and check_seconds come from the run's state rather than from its settings, so
    // they show what happened, not what was asked.
    return {{"runs", set.runs},   {"warmup", set.warmup}, {"verify_runs", set.verifyRuns},
            {"timeout_seconds", set.timeoutSeconds},
            {"budget_seconds", set.budgetSeconds}, {"rounds_run", rep.state.roundsRun}, {"check_seconds", rep.state.checkSeconds},
            {"order", nameOf(set.order)},
            {"estimator", nameOf(set.estimator)},
            {"cpus", set.cpus},   {"trace", set.trace},   {"seed", set.seed},
            {"scan", set.scan},   {"n", n}};
}

json buildsJson(const Settings &set)
{
    json builds = json::array();
    for (const Build &b : set.builds) {
        std::string prefix;
        // Prefix words are joined with single spaces: {"taskset", "-c", "0"} becomes "taskset -c
        // 0".
        for (const std::string &w : b.prefix)
            prefix += (prefix.empty() ? "" : " ") + w;
        json jb = {{"label", utf8Text(b.label)}, {"bin", utf8Text(b.bin)}, {"exe_suffix", utf8Text(b.suffix)},
                   {"prefix", utf8Text(prefix)}};
        // Info entries are written after the fixed keys, so an info key named like one of them
        // (such as "label") replaces it.
        for (const auto &kv : b.info)
            jb[kv.first] = utf8Text(kv.second);
        builds.push_back(jb);
    }
    return builds;
}

json runJson(const Row &u, const Run &r)
{
    // A run that never started has no figures, not figures of nothing.
    auto figure = [&](auto v) { return r.started ? json(v) : json(nullptr); };
    // Round 0 is the warm-up round. A negative exit status and a signal of 0 both mean none and
    // become null, and a run with no load window gets null for "load".
    return {{"round", r.round},
            {"index", r.index},
            {"warmup", r.round == 0},
            {"outcome", nameOf(r.outcome)},
            {"detail", utf8Text(r.detail)},
            {"cpus", u.cpus},
            {"wall_ms", figure(r.wallMs)},
            {"time_ms", optionalNumber(r.ownMs)},
            {"user_ms", figure(r.userMs)},
            {"sys_ms", figure(r.sysMs)},
            {"cpus_used", figure(r.cpusUsed())},
            {"voluntary_switches", figure(r.voluntarySwitches)},
            {"involuntary_switches", figure(r.involuntarySwitches)},
            {"peak_kib", figure(r.peakKiB)},
            {"cpu_migrations", optionalCount(r.migrations)},
            {"cycles", optionalCount(r.cycles)},
            {"instructions", optionalCount(r.instructions)},
            {"cache_misses", optionalCount(r.cacheMisses)},
            {"exit_status", r.exitStatus >= 0 ? json(r.exitStatus) : json(nullptr)},
            {"signal", r.signal ? json(r.signal) : json(nullptr)},
            {"timed_out", r.timedOut},
            {"left_processes", r.leftProcesses},
            {"load", r.load ? load(*r.load) : json(nullptr)}};
}

// Null when the row was not traced.
json traceJson(const Row &u)
{
    if (!u.trace)
        return nullptr;
    json locks = json::array();
    for (const TraceLock &l : u.trace->locks)
        locks.push_back({{"name", utf8Text(l.name)},
                         {"acquisitions", l.acquisitions},
                         {"hold_ms", l.holdMs},
                         {"wait_ms", l.waitMs},
                         {"contended", l.contended},
                         {"hold_writing_ms", l.holdWritingMs}});
    return {{"thread_starts", u.trace->threadStarts},
            {"lock_acquisitions", u.trace->lockAcquisitions},
            {"contended", u.trace->contended},
            {"lock_wait_ms", u.trace->lockWaitMs},
            {"lock_hold_ms", u.trace->lockHoldMs},
            {"lock_hold_writing_ms", u.trace->lockHoldWritingMs},
            {"locks", locks},
            {"cpus", u.cpus}};
}

json rowJson(const Report &rep, const Row &u)
{
    // The figures are fetched once and shared by the statistics, the basis and the why below.
    const RowFigures &fig = rep.figures(u);
    json runs = json::array();
    for (const Run &r : u.runs)
        runs.push_back(runJson(u, r));
    // "verified" is true only for Status::Ok. "basis" names the time the figures rest on: wall
    // when byWall, otherwise the program's own time.
    return {{"row", u.entry->row},
            {"program", utf8Text(u.entry->program)},
            {"command", u.entry->isCommand},
            {"command_line", commandLine(*u.entry)},
            {"family", familyName(u.entry->family)},
            {"build", buildOf(rep, u)},
            {"n", u.n},
            {"cpus", u.cpus},
            {"threaded", shownThreaded(rep.rows, u)},
            {"status", nameOf(u.status)},
            {"verified", u.status == Status::Ok},
            {"timing_only", timingOnly(u.entry->format)},
            {"detail", utf8Text(u.detail)},
            {"verified_runs", u.verified.runs},
            {"verified_bounds", u.verified.bounds},
            {"wrong_runs", u.verified.wrong},
            {"basis", fig.byWall ? "wall" : "time"},
            {"under_resolution", fig.coarse},
            {"time_ms", stats(fig.own)},
            {"wall_ms", stats(fig.wall)},
            {"user_ms", stats(fig.user)},
            {"sys_ms", stats(fig.sys)},
            {"cpus_used", stats(fig.cpusUsed)},
            {"voluntary_switches", stats(fig.voluntary)},
            {"involuntary_switches", stats(fig.involuntary)},
            {"peak_kib", stats(fig.peak)},
            {"cpu_migrations", fig.migrations ? stats(*fig.migrations) : json(nullptr)},
            {"trace", traceJson(u)},
            {"trace_note", utf8Text(u.traceNote)},
            {"outlier_rounds", fig.outliers},
            {"why", whyJson(u, fig)},
            {"runs", runs}};
}

// Why the two rows differ: a speed-up's work and scaling ratios, and the
// figures apart beyond their noise.
void addContrast(json &j, const Comparison &c)
{
    // Each ratio writes three keys, e.g. work_ratio, work_ratio_low and work_ratio_high. All three
    // are null when the ratio is absent, and a bound alone is null when it is non-finite.
    auto ratio = [&](const char *key, const std::optional<Ratio> &r) {
        j[key] = r ? json(r->ratio) : json(nullptr);
        j[std::string(key) + "_low"] = r ? optionalNumber(r->low) : json(nullptr);
        j[std::string(key) + "_high"] = r ? optionalNumber(r->high) : json(nullptr);
    };
    ratio("work_ratio", c.workRatio);
    ratio("scaling_ratio", c.scalingRatio);
    j["split_note"] = c.splitNote;
    j["split_rounds"] = c.splitRounds;
    // The split's speed-up is the product of the two ratios, e.g. work 0.8 × scaling 3.5 = 2.8. It
    // is null unless both exist.
    j["split_speedup"] = c.workRatio && c.scalingRatio ? json(c.workRatio->ratio * c.scalingRatio->ratio) : json(nullptr);
    json differences = json::array();
    for (const Difference &d : c.differences)
        differences.push_back({{"figure", nameOf(d.figure)}, {"row_value", d.rowValue}, {"against_value", d.againstValue}});
    j["differences"] = differences;
    j["contrast"] = utf8Text(c.contrast);
}

json comparisonJson(const Report &rep, const Comparison &c)
{
    // row and against are indexes into rep.rows.
    const Row &a = rep.rows[c.row], &b = rep.rows[c.against];
    return {{"kind", nameOf(c.kind)},
            {"row", a.entry->row},
            {"cpus", a.cpus},
            {"build", buildOf(rep, a)},
            {"n", a.n},
            {"against", b.entry->row},
            {"against_cpus", b.cpus},
            {"against_build", buildOf(rep, b)},
            {"ratio", c.r.ratio},
            {"low", optionalNumber(c.r.low)},
            {"high", optionalNumber(c.r.high)},
            {"significant", c.r.significant},
            {"different", c.different},
            {"p_value", c.r.p},
            {"pairs", c.r.pairs},
            {"half_width", optionalNumber(c.r.halfWidth())},
            {"resolved", c.resolved},
            {"disturbed", c.disturbed},
            {"verdict", nameOf(verdictOf(c))},
            {"rounds_left_out", c.roundsLeftOut},
            {"disturbed_rounds", c.disturbedRounds},
            {"basis", c.byWall ? "wall" : "time"},
            {"efficiency", optionalNumber(c.efficiency)}};
}

} // namespace

// nlohmann::json's default object sorts keys, so the output lists keys alphabetically whatever
// order they are set in here.
std::string formatJson(const Report &rep)
{
    const Settings &set = rep.settings;
    json doc;
    doc["tool"] = "prime-compare";
    doc["started"] = set.started;
    doc["interrupted"] = rep.state.stopSignal != 0;
    // strsignal turns the signal number into its description text. Both this and "interrupted" key
    // off the same nonzero stopSignal.
    doc["stop_signal"] = rep.state.stopSignal ? json(strsignal(rep.state.stopSignal)) : json(nullptr);
    doc["exit_status"] = rep.state.exitStatus;
    doc["precision_target"] = set.precision;
    doc["resolved"] = rep.results.resolved;
    doc["settings"] = settingsJson(rep);
    json machine = json::object();
    for (const auto &kv : set.machine)
        machine[kv.first] = utf8Text(kv.second);
    // Set after the loop, so a "cores" text entry in the machine map is replaced by the number.
    machine["cores"] = set.cores;
    doc["machine"] = machine;
    json rounds = json::array();
    for (const LoadWindow &w : rep.state.rounds)
        rounds.push_back(load(w));
    doc["load"] = {{"before", load(rep.state.before)}, {"rounds", rounds}, {"busy", rep.results.busy},
                   {"why", rep.results.busyWhy}};
    doc["runner"] = {{"compiler", utf8Text(set.runnerCompiler)}, {"flags", utf8Text(set.runnerFlags)}};
    doc["builds"] = buildsJson(set);
    json results = json::array();
    for (const Row &u : rep.rows)
        results.push_back(rowJson(rep, u));
    doc["results"] = results;
    json comparisons = json::array();
    for (const Comparison &c : rep.results.comparisons) {
        comparisons.push_back(comparisonJson(rep, c));
        // The contrast keys are added to the object just pushed, so each comparison is a single
        // object holding both sets of keys.
        addContrast(comparisons.back(), c);
    }
    doc["comparisons"] = comparisons;
    // Every text goes through utf8Text; replace only guards against one
    // that did not, rather than an abort with no report.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace pc
