/*
 * Turns each row's runs into figures and sets rows against one another. analyse first describes
 * every row, choosing whether it is compared by its own reported times or by wall time. Then, kind
 * by kind, it finds each row's partner and appends a Comparison to the report. Only runs that
 * timedSuccess accepts enter any figure, and a row's times and rounds pass the same filter, so
 * their positions match. resultStatus and machineBusy read the finished report.
 */
#include "analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace pc {

namespace {

// The programs' clocks tick in whole milliseconds; below this a reported
// time says more about the tick than about the work.
const double kCoarseMs = 50;

std::vector<double> timed(const Row &row, const std::function<double(const Run &)> &get)
{
    std::vector<double> v;
    for (const Run &r : row.runs)
        if (timedSuccess(r))
            v.push_back(get(r));
    return v;
}

std::vector<int> roundsOf(const Row &row)
{
    std::vector<int> v;
    for (const Run &r : row.runs)
        if (timedSuccess(r))
            v.push_back(r.round);
    return v;
}

// A run without its own figure counts as 0 here; describeRow picks the own basis only when every
// counted run has one, so that 0 is never compared.
std::vector<double> timesBy(const Row &row, bool byWall)
{
    return byWall ? timed(row, [](const Run &r) { return r.wallMs; })
                  : timed(row, [](const Run &r) { return r.ownMs.value_or(0); });
}

double resolutionOf(const Row &row, bool byWall)
{
    return byWall ? 0.001 : formatRule(row.entry->format).tickMs;
}

// One counted run without an own figure empties the own description and sends the row to wall
// time. Example: an own median of 30 ms is under kCoarseMs, so coarse and byWall are set; 200 ms
// keeps the own basis.
void describeRow(Row &u)
{
    bool allOwn = true, allMigrations = true;
    for (const Run &r : u.runs)
        if (timedSuccess(r)) {
            allOwn = allOwn && r.ownMs.has_value();
            allMigrations = allMigrations && r.migrations.has_value();
        }
    u.own = allOwn ? describe(timed(u, [](const Run &r) { return *r.ownMs; })) : Describe();
    u.wall = describe(timed(u, [](const Run &r) { return r.wallMs; }));
    u.user = describe(timed(u, [](const Run &r) { return r.userMs; }));
    u.sys = describe(timed(u, [](const Run &r) { return r.sysMs; }));
    u.cpusUsed = describe(timed(u, [](const Run &r) { return r.cpusUsed(); }));
    u.voluntary = describe(timed(u, [](const Run &r) { return static_cast<double>(r.voluntarySwitches); }));
    u.involuntary = describe(timed(u, [](const Run &r) { return static_cast<double>(r.involuntarySwitches); }));
    u.peak = describe(timed(u, [](const Run &r) { return static_cast<double>(r.peakKiB); }));
    u.migrations.reset();
    if (allMigrations && u.wall.n > 0)
        u.migrations = describe(timed(u, [](const Run &r) { return static_cast<double>(*r.migrations); }));
    u.coarse = u.own.n > 0 && u.own.median < kCoarseMs;
    u.byWall = u.own.n == 0 || u.coarse;
}

// Either row lacking a measured status or a counted wall time drops the comparison with nothing
// recorded. One row needing wall time puts both on wall time, and the coarser of the two ticks is
// passed on.
void compareRows(Report &rep, Kind kind, std::size_t row, std::size_t against)
{
    const Row &a = rep.rows[row], &b = rep.rows[against];
    if (!measured(a) || !measured(b) || a.wall.n == 0 || b.wall.n == 0)
        return;
    Comparison c;
    c.kind = kind;
    c.row = row;
    c.against = against;
    c.byWall = a.byWall || b.byWall;
    c.r = compareTimes(timesBy(a, c.byWall), timesBy(b, c.byWall), roundsOf(a) == roundsOf(b),
                       std::max(resolutionOf(a, c.byWall), resolutionOf(b, c.byWall)));
    // The ratio is divided by the CPUs the row has over its partner: a ratio of 3.0 at 4 CPUs
    // against 1 gives an efficiency of 0.75.
    if (kind == Kind::Scaling && b.cpus > 0)
        c.efficiency = c.r.ratio / (static_cast<double>(a.cpus) / b.cpus);
    rep.comparisons.push_back(c);
}

} // namespace

std::vector<double> basisTimes(const Row &row)
{
    return timesBy(row, row.byWall);
}

void analyse(Report &rep)
{
    for (Row &u : rep.rows)
        describeRow(u);
    rep.comparisons.clear();
    int allCpus = rep.cpus.empty() ? 1 : *std::max_element(rep.cpus.begin(), rep.cpus.end());
    auto find = [&](const std::string &row, int build, int64_t n, int cpus) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < rep.rows.size(); ++i) {
            const Row &u = rep.rows[i];
            if (u.entry->row == row && u.build == build && u.n == n && u.cpus == cpus)
                return i;
        }
        return std::nullopt;
    };
    // Each kind of comparison names the row a row is set against, if any;
    // the report lists them kind by kind.
    using Partner = std::function<std::optional<std::size_t>(const Row &)>;
    // Speedup sets a row at the largest listed CPU count against its serial program, first at
    // rep.cores CPUs. Layer sets it against its twin, Scaling a threaded row against itself at 1
    // CPU, and Build a non-zero build against build 0.
    const std::pair<Kind, Partner> kinds[] = {
        {Kind::Speedup,
         [&](const Row &u) -> std::optional<std::size_t> {
             if (u.entry->serial.empty() || u.cpus != allCpus)
                 return std::nullopt;
             if (auto serial = find(u.entry->serial, u.build, u.n, rep.cores))
                 return serial;
             // A command may be set against a threaded program: at its CPUs.
             return find(u.entry->serial, u.build, u.n, u.cpus);
         }},
        {Kind::Layer,
         [&](const Row &u) -> std::optional<std::size_t> {
             if (u.entry->twin.empty())
                 return std::nullopt;
             return find(u.entry->twin, u.build, u.n, u.cpus);
         }},
        {Kind::Scaling,
         [&](const Row &u) -> std::optional<std::size_t> {
             if (!u.entry->threaded || u.cpus == 1)
                 return std::nullopt;
             return find(u.entry->row, u.build, u.n, 1);
         }},
        {Kind::Build,
         [&](const Row &u) -> std::optional<std::size_t> {
             if (u.build == 0)
                 return std::nullopt;
             return find(u.entry->row, 0, u.n, u.cpus);
         }},
    };
    // Kind is the outer loop, so comparisons land grouped by kind, in the order of kinds.
    for (const auto &kind : kinds)
        for (std::size_t i = 0; i < rep.rows.size(); ++i)
            if (auto j = kind.second(rep.rows[i]))
                compareRows(rep, kind.first, i, *j);
}

int resultStatus(const Report &rep)
{
    // A stop signal outranks any failed row: signal 2 gives status 130.
    if (rep.stopSignal)
        return 128 + rep.stopSignal;
    for (const Row &u : rep.rows)
        if (u.status == Status::Fail || u.status == Status::Timeout || u.status == Status::Error)
            return 1;
    return 0;
}

// why is cleared even when nothing was busy; reasons are joined with "; ", and rounds are numbered
// from 1.
bool machineBusy(const Report &rep, std::string *why)
{
    std::vector<std::string> reasons;
    if (busy(rep.before))
        reasons.push_back(fmt::format("before the run other processes used {:.0f}% of the CPU time, steal {:.0f}%",
                                      rep.before.otherPct, rep.before.stealPct));
    for (std::size_t i = 0; i < rep.rounds.size(); ++i)
        if (busy(rep.rounds[i]))
            reasons.push_back(fmt::format("in round {} other processes used {:.0f}%, steal {:.0f}%", i + 1,
                                          rep.rounds[i].otherPct, rep.rounds[i].stealPct));
    if (why) {
        why->clear();
        for (const std::string &r : reasons)
            *why += (why->empty() ? "" : "; ") + r;
    }
    return !reasons.empty();
}

} // namespace pc
