// The report as JSON, through nlohmann-json.
#include "analysis/analysis.h"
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
    return escapeBytes(s, Escape::Utf8);
}

json optionalNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

json optionalCount(const std::optional<uint64_t> &v)
{
    return v ? json(*v) : json(nullptr);
}

json stats(const Describe &d)
{
    if (!d.n)
        return nullptr;
    return {{"median", d.median}, {"mean", d.mean}, {"sd", d.sd}, {"min", d.min}, {"max", d.max}, {"runs", d.n}};
}

json whyJson(const Row &u)
{
    if (!u.why)
        return nullptr;
    const Why &w = *u.why;
    json threads = json::array();
    if (u.trace)
        for (const TraceThread &t : u.trace->threads)
            threads.push_back(t.cpuMs >= 0 ? json(t.cpuMs) : json(nullptr));
    json projected = json::array();
    for (const Why::Projection &p : w.projected)
        projected.push_back({{"cpus", p.cpus}, {"speedup", p.speedup}, {"low", p.low}, {"high", p.high},
                             {"limit", p.limit}, {"projection", true}});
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
            {"line", utf8Text(w.line)}};
}

// A row's build; a command is no build's.
json buildOf(const Report &rep, const Row &row)
{
    return row.entry->isCommand ? json(nullptr) : json(utf8Text(buildLabel(rep, row)));
}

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
    return {{"loadavg1", w.loadavg1}, {"other_cpu_pct", w.otherPct}, {"steal_pct", w.stealPct}, {"busy", busy(w)}};
}

} // namespace

std::string formatJson(const Report &rep)
{
    json doc;
    doc["tool"] = "prime-compare";
    doc["started"] = rep.started;
    doc["interrupted"] = rep.stopSignal != 0;
    doc["stop_signal"] = rep.stopSignal ? json(strsignal(rep.stopSignal)) : json(nullptr);
    doc["exit_status"] = rep.exitStatus;
    // A row's bound; with --scan, the list of the bounds it ran at.
    json n = json::object();
    for (const Row &u : rep.rows) {
        json &v = n[u.entry->row];
        if (!rep.scan)
            v = u.n;
        else if (v.is_null())
            v = json::array({u.n});
        else if (v.back() != u.n)
            v.push_back(u.n);
    }
    doc["precision_target"] = rep.precision;
    doc["resolved"] = resolvedLine(rep);
    doc["settings"] = {{"runs", rep.runs},   {"warmup", rep.warmup}, {"timeout_seconds", rep.timeoutSeconds},
                       {"budget_seconds", rep.budgetSeconds}, {"rounds_run", rep.roundsRun},
                       {"order", rep.order == Order::Random ? "random" : "adjacent"},
                       {"estimator", rep.estimator == Estimator::MeanLog       ? "mean-log"
                                     : rep.estimator == Estimator::LowQuantile ? "low-quantile"
                                                                               : "hodges-lehmann"},
                       {"cpus", rep.cpus},   {"trace", rep.trace},   {"seed", rep.seed},
                       {"scan", rep.scan},   {"n", n}};
    json machine = json::object();
    for (const auto &kv : rep.machine)
        machine[kv.first] = utf8Text(kv.second);
    machine["cores"] = rep.cores;
    doc["machine"] = machine;
    std::string why;
    json rounds = json::array();
    for (const LoadWindow &w : rep.rounds)
        rounds.push_back(load(w));
    doc["load"] = {{"before", load(rep.before)}, {"rounds", rounds}, {"busy", machineBusy(rep, &why)}, {"why", why}};
    doc["runner"] = {{"compiler", utf8Text(rep.runnerCompiler)}, {"flags", utf8Text(rep.runnerFlags)}};
    json builds = json::array();
    for (const Build &b : rep.builds) {
        std::string prefix;
        for (const std::string &w : b.prefix)
            prefix += (prefix.empty() ? "" : " ") + w;
        json jb = {{"label", utf8Text(b.label)}, {"bin", utf8Text(b.bin)}, {"exe_suffix", utf8Text(b.suffix)},
                   {"prefix", utf8Text(prefix)}};
        for (const auto &kv : b.info)
            jb[kv.first] = utf8Text(kv.second);
        builds.push_back(jb);
    }
    doc["builds"] = builds;
    json results = json::array();
    for (const Row &u : rep.rows) {
        json runs = json::array();
        for (const Run &r : u.runs)
            runs.push_back({{"round", r.round},
                            {"index", r.index},
                            {"warmup", r.round == 0},
                            {"outcome", outcomeName(r.outcome)},
                            {"detail", utf8Text(r.detail)},
                            {"cpus", u.cpus},
                            {"wall_ms", r.wallMs},
                            {"time_ms", optionalNumber(r.ownMs)},
                            {"user_ms", r.userMs},
                            {"sys_ms", r.sysMs},
                            {"cpus_used", r.cpusUsed()},
                            {"voluntary_switches", r.voluntarySwitches},
                            {"involuntary_switches", r.involuntarySwitches},
                            {"peak_kib", r.peakKiB},
                            {"cpu_migrations", optionalCount(r.migrations)},
                            {"cycles", optionalCount(r.cycles)},
                            {"instructions", optionalCount(r.instructions)},
                            {"cache_misses", optionalCount(r.cacheMisses)},
                            {"exit_status", r.exitStatus >= 0 ? json(r.exitStatus) : json(nullptr)},
                            {"signal", r.signal ? json(r.signal) : json(nullptr)},
                            {"timed_out", r.timedOut},
                            {"left_processes", r.leftProcesses}});
        json trace = nullptr;
        if (u.trace) {
            json locks = json::array();
            for (const TraceLock &l : u.trace->locks)
                locks.push_back({{"name", utf8Text(l.name)},
                                 {"acquisitions", l.acquisitions},
                                 {"hold_ms", l.holdMs},
                                 {"wait_ms", l.waitMs},
                                 {"contended", l.contended},
                                 {"hold_writing_ms", l.holdWritingMs}});
            trace = {{"thread_starts", u.trace->threadStarts},
                     {"lock_acquisitions", u.trace->lockAcquisitions},
                     {"contended", u.trace->contended},
                     {"lock_wait_ms", u.trace->lockWaitMs},
                     {"lock_hold_ms", u.trace->lockHoldMs},
                     {"lock_hold_writing_ms", u.trace->lockHoldWritingMs},
                     {"locks", locks},
                     {"cpus", u.cpus}};
        }
        results.push_back({{"row", u.entry->row},
                           {"program", utf8Text(u.entry->program)},
                           {"command", u.entry->isCommand},
                           {"command_line", commandLine(*u.entry)},
                           {"family", familyName(u.entry->family)},
                           {"build", buildOf(rep, u)},
                           {"n", u.n},
                           {"cpus", u.cpus},
                           {"threaded", u.entry->threaded},
                           {"status", statusName(u.status)},
                           {"verified", u.status == Status::Ok},
                           {"timing_only", timingOnly(u.entry->format)},
                           {"detail", utf8Text(u.detail)},
                           {"basis", u.byWall ? "wall" : "time"},
                           {"under_resolution", u.coarse},
                           {"time_ms", stats(u.own)},
                           {"wall_ms", stats(u.wall)},
                           {"user_ms", stats(u.user)},
                           {"sys_ms", stats(u.sys)},
                           {"cpus_used", stats(u.cpusUsed)},
                           {"voluntary_switches", stats(u.voluntary)},
                           {"involuntary_switches", stats(u.involuntary)},
                           {"peak_kib", stats(u.peak)},
                           {"cpu_migrations", u.migrations ? stats(*u.migrations) : json(nullptr)},
                           {"trace", trace},
                           {"trace_note", utf8Text(u.traceNote)},
                           {"outlier_rounds", rowOutliers(u)},
                           {"why", whyJson(u)},
                           {"runs", runs}});
    }
    doc["results"] = results;
    json comparisons = json::array();
    for (const Comparison &c : rep.comparisons) {
        const Row &a = rep.rows[c.row], &b = rep.rows[c.against];
        comparisons.push_back({{"kind", kindName(c.kind)},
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
                               {"basis", c.byWall ? "wall" : "time"},
                               {"efficiency", optionalNumber(c.efficiency)}});
    }
    doc["comparisons"] = comparisons;
    // Every text goes through utf8Text; replace only guards against one
    // that did not, rather than an abort with no report.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace pc
