#include "analysis/analysis.h"
#include "analysis/why.h"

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

std::vector<double> timesBy(const Row &row, bool byWall)
{
    return byWall ? timed(row, [](const Run &r) { return r.wallMs; })
                  : timed(row, [](const Run &r) { return r.ownMs.value_or(0); });
}

double resolutionOf(const Row &row, bool byWall)
{
    return byWall ? 0.001 : formatRule(row.entry->format).tickMs;
}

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

// The times of both rows in the rounds both ran in, round by round.
void pairedTimes(const Row &a, const Row &b, bool byWall, std::vector<double> &ta, std::vector<double> &tb)
{
    std::vector<int> ra = roundsOf(a), rb = roundsOf(b);
    std::vector<double> va = timesBy(a, byWall), vb = timesBy(b, byWall);
    for (std::size_t i = 0, j = 0; i < ra.size() && j < rb.size();) {
        if (ra[i] < rb[j]) {
            ++i;
        } else if (rb[j] < ra[i]) {
            ++j;
        } else {
            ta.push_back(va[i++]);
            tb.push_back(vb[j++]);
        }
    }
}

void compareRows(Report &rep, Kind kind, std::size_t row, std::size_t against)
{
    const Row &a = rep.rows[row], &b = rep.rows[against];
    // Pending: the rounds are still running and the schedule asks.
    auto usable = [](const Row &u) { return measured(u) || u.status == Status::Pending; };
    if (!usable(a) || !usable(b) || a.wall.n == 0 || b.wall.n == 0)
        return;
    Comparison c;
    c.kind = kind;
    c.row = row;
    c.against = against;
    c.byWall = a.byWall || b.byWall;
    std::vector<double> ta, tb;
    pairedTimes(a, b, c.byWall, ta, tb);
    double tick = std::max(resolutionOf(a, c.byWall), resolutionOf(b, c.byWall));
    c.r = ta.size() > 1 ? comparePaired(ta, tb, tick, rep.estimator)
                        : compareTimes(timesBy(a, c.byWall), timesBy(b, c.byWall), false, tick);
    std::optional<double> half = c.r.halfWidth();
    c.resolved = half && *half <= rep.precision && static_cast<int>(c.r.pairs) >= rep.minRounds;
    if (kind == Kind::Scaling && b.cpus > 0) {
        double allowed = static_cast<double>(a.cpus) / b.cpus;
        c.efficiency = c.r.ratio / allowed;
        // More than its CPUs can give, beyond its interval: the machine
        // disturbed one of the two rows, it is no finding.
        c.disturbed = c.r.low ? *c.r.low > allowed * 1.02 : c.r.ratio > allowed * 1.02;
    }
    rep.comparisons.push_back(c);
}

} // namespace

std::vector<std::size_t> rowOutliers(const Row &row)
{
    std::vector<std::size_t> far = outliers(basisTimes(row));
    std::vector<int> rounds = roundsOf(row);
    std::vector<std::size_t> named;
    for (std::size_t i : far)
        named.push_back(static_cast<std::size_t>(rounds[i]));
    return named;
}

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
    for (const auto &kind : kinds)
        for (std::size_t i = 0; i < rep.rows.size(); ++i)
            if (auto j = kind.second(rep.rows[i]))
                compareRows(rep, kind.first, i, *j);
    // "Different" holds the family-wise error of the whole report at 5%,
    // so that many comparisons do not make a difference out of noise.
    std::vector<double> p;
    for (const Comparison &c : rep.comparisons)
        p.push_back(c.r.significant ? c.r.p : 1.0);
    std::vector<bool> keep = holm(p, 0.05);
    for (std::size_t i = 0; i < rep.comparisons.size(); ++i)
        rep.comparisons[i].different = keep[i] && !rep.comparisons[i].disturbed;
    explain(rep);
}

int resultStatus(const Report &rep)
{
    if (rep.stopSignal)
        return 128 + rep.stopSignal;
    for (const Row &u : rep.rows)
        if (u.status == Status::Fail || u.status == Status::Timeout || u.status == Status::Error)
            return 1;
    return 0;
}

bool machineBusy(const Report &rep, std::string *why)
{
    std::vector<std::string> reasons;
    if (busy(rep.before))
        reasons.push_back(fmt::format("before the run other processes used {:.0f}% of the CPU time, steal {:.0f}%",
                                      rep.before.otherPct, rep.before.stealPct));
    // The busy rounds, said once: how many, and how busy.
    int busyRounds = 0;
    double lo = 100, hi = 0, steal = 0;
    for (const LoadWindow &w : rep.rounds)
        if (busy(w)) {
            ++busyRounds;
            lo = std::min(lo, w.otherPct);
            hi = std::max(hi, w.otherPct);
            steal = std::max(steal, w.stealPct);
        }
    // Other processes are named only where they crossed their own threshold:
    // a round made busy by steal alone says so.
    const bool othersBusy = hi > kOtherBusyPct;
    if (busyRounds == 1)
        for (std::size_t i = 0; i < rep.rounds.size(); ++i) {
            const LoadWindow &w = rep.rounds[i];
            if (!busy(w))
                continue;
            if (othersBusy)
                reasons.push_back(fmt::format("in round {} other processes used {:.0f}%, steal {:.0f}%", i + 1,
                                              w.otherPct, w.stealPct));
            else
                reasons.push_back(fmt::format("in round {} the hypervisor took {:.0f}% of the CPU time (steal)",
                                              i + 1, w.stealPct));
        }
    if (busyRounds > 1 && !othersBusy)
        reasons.push_back(fmt::format("in {} of {} rounds the hypervisor took up to {:.0f}% of the CPU time (steal)",
                                      busyRounds, rep.rounds.size(), steal));
    else if (busyRounds > 1)
        reasons.push_back(fmt::format("in {} of {} rounds other processes used {:.0f}% to {:.0f}%, steal up to {:.0f}%",
                                      busyRounds, rep.rounds.size(), lo, hi, steal));
    if (why) {
        why->clear();
        for (const std::string &r : reasons)
            *why += (why->empty() ? "" : "; ") + r;
    }
    return !reasons.empty();
}

} // namespace pc
