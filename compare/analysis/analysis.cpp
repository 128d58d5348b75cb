/*
 * Computes each row's figures and compares rows round by round. compareIntervals describes every
 * row into Results, index for index with the rows. It then pairs each row with its partner of each
 * kind, matching runs by round and leaving out rounds the load disturbed where enough quiet ones
 * remain. analyse calls it once at the end, applies Holm's correction to decide which comparisons
 * differ, and adds outliers, explanations, contrasts and the busy and resolved sentences.
 */
#include "analysis/analysis.h"
#include "names.h"
#include "analysis/thresholds.h"
#include "analysis/why.h"
#include "analysis/contrast.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace pc {

namespace {

// Uses the same filter as timedFigures, so position k here is the round of time k there;
// rowOutliers depends on this.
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
    return byWall ? timedFigures(row, [](const Run &r) { return r.wallMs; })
                  : timedFigures(row, [](const Run &r) { return r.ownMs.value_or(0); });
}

double resolutionOf(const Row &row, bool byWall)
{
    return byWall ? 0.001 : formatRule(row.entry->format).tickMs;
}

RowFigures describeRow(const Row &u)
{
    RowFigures f;
    bool allOwn = true, allMigrations = true;
    for (const Run &r : u.runs)
        if (timedSuccess(r)) {
            allOwn = allOwn && r.ownMs.has_value();
            allMigrations = allMigrations && r.migrations.has_value();
        }
    f.own = allOwn ? describe(timedFigures(u, [](const Run &r) { return *r.ownMs; })) : Describe();
    f.wall = describe(timedFigures(u, [](const Run &r) { return r.wallMs; }));
    f.user = describe(timedFigures(u, [](const Run &r) { return r.userMs; }));
    f.sys = describe(timedFigures(u, [](const Run &r) { return r.sysMs; }));
    f.cpusUsed = describe(timedFigures(u, [](const Run &r) { return r.cpusUsed(); }));
    f.voluntary = describe(timedFigures(u, [](const Run &r) { return static_cast<double>(r.voluntarySwitches); }));
    f.involuntary = describe(timedFigures(u, [](const Run &r) { return static_cast<double>(r.involuntarySwitches); }));
    f.peak = describe(timedFigures(u, [](const Run &r) { return static_cast<double>(r.peakKiB); }));
    if (allMigrations && f.wall.n > 0)
        f.migrations = describe(timedFigures(u, [](const Run &r) { return static_cast<double>(*r.migrations); }));
    // Example: an own median of 30 ms is under kCoarseMs, so the row is coarse and compared by
    // wall time; with no own figure at all, byWall is set too.
    f.coarse = f.own.n > 0 && f.own.median < kCoarseMs;
    f.byWall = f.own.n == 0 || f.coarse;
    return f;
}

// The times of both rows in the rounds both ran in, round by round, and
// whether the machine's load disturbed each pair (either of its runs).
struct Paired {
    std::vector<double> a, b;
    std::vector<bool> disturbed;
};

// Walks both rows' counted runs together, advancing whichever stands at the earlier round, so it
// relies on each row's runs being in ascending round order. Example: rounds 1, 2, 4 against 2, 3,
// 4 give pairs for rounds 2 and 4. A run without a load window counts as quiet.
Paired pairedTimes(const Row &a, const Row &b, bool byWall)
{
    auto runsOf = [](const Row &u) {
        std::vector<const Run *> v;
        for (const Run &r : u.runs)
            if (timedSuccess(r))
                v.push_back(&r);
        return v;
    };
    auto timeOf = [byWall](const Run &r) { return byWall ? r.wallMs : r.ownMs.value_or(0); };
    auto loaded = [](const Run &r) { return r.load && busy(*r.load); };
    std::vector<const Run *> ra = runsOf(a), rb = runsOf(b);
    Paired p;
    for (std::size_t i = 0, j = 0; i < ra.size() && j < rb.size();) {
        if (ra[i]->round < rb[j]->round) {
            ++i;
        } else if (rb[j]->round < ra[i]->round) {
            ++j;
        } else {
            p.a.push_back(timeOf(*ra[i]));
            p.b.push_back(timeOf(*rb[j]));
            p.disturbed.push_back(loaded(*ra[i]) || loaded(*rb[j]));
            ++i;
            ++j;
        }
    }
    return p;
}

// The pairs a comparison is made of: all of them where the load disturbed
// none; the quiet ones where there are enough of them for an interval
// (the disturbed ones are left out and counted); all of them, marked
// disturbed, where there are not. One pair is no test.
Ratio pairedRatio(const Settings &set, Comparison &c, const Paired &p, double tick)
{
    // Example: five pairs with one disturbed compare the four quiet ones and record one left out.
    // Three pairs with two disturbed leave one quiet pair, too few, so all three are compared and
    // the comparison is marked disturbed.
    std::vector<double> qa, qb;
    for (std::size_t k = 0; k < p.a.size(); ++k)
        if (!p.disturbed[k]) {
            qa.push_back(p.a[k]);
            qb.push_back(p.b[k]);
        }
    c.disturbedRounds = p.a.size() - qa.size();
    if (c.disturbedRounds == 0 || qa.size() < 2) {
        c.disturbed = c.disturbedRounds > 0;
        return comparePaired(p.a, p.b, tick, set.estimator);
    }
    c.roundsLeftOut = c.disturbedRounds;
    return comparePaired(qa, qb, tick, set.estimator);
}

void compareRows(const Settings &set, const std::vector<Row> &rows, Results &res, Kind kind, std::size_t row,
                 std::size_t against)
{
    const Row &a = rows[row], &b = rows[against];
    // res.rows must already hold every row's figures at the same indices as rows; compareIntervals
    // fills it before comparing.
    const RowFigures &fa = res.rows[row], &fb = res.rows[against];
    // Pending: the rounds are still running and the schedule asks.
    auto usable = [](const Row &u) { return measured(u) || u.status == Status::Pending; };
    if (!usable(a) || !usable(b) || fa.wall.n == 0 || fb.wall.n == 0)
        return;
    Comparison c;
    c.kind = kind;
    c.row = row;
    c.against = against;
    c.byWall = fa.byWall || fb.byWall;
    Paired p = pairedTimes(a, b, c.byWall);
    double tick = std::max(resolutionOf(a, c.byWall), resolutionOf(b, c.byWall));
    if (p.a.size() > 1) {
        c.r = pairedRatio(set, c, p, tick);
    } else {
        // Fewer than two paired rounds: a figure, but no interval and no test.
        c.r = compareTimes(timesBy(a, c.byWall), timesBy(b, c.byWall), false, tick);
        c.r.low = c.r.high = std::nullopt;
        c.r.significant = false;
        c.r.p = 1;
        c.r.pairs = p.a.size();
        c.untested = true;
    }
    std::optional<double> half = c.r.halfWidth();
    // A comparison that rests on disturbed rounds is never resolved: the
    // schedule goes on running its rows.
    c.resolved = half && *half <= set.precision && static_cast<int>(c.r.pairs) >= set.minRounds && !c.disturbed &&
                 !c.untested;
    // allowed is the CPU ratio: 4 CPUs against 1 gives 4, and a ratio of 3.0 then an efficiency of
    // 0.75. The lower bound is tested when there is an interval, so only a gain surely beyond the
    // margin counts; being disturbed also keeps it from being called different in analyse.
    if (kind == Kind::Scaling && b.cpus > 0) {
        double allowed = static_cast<double>(a.cpus) / b.cpus;
        c.efficiency = c.r.ratio / allowed;
        // More than its CPUs can give, beyond its interval: the machine
        // disturbed one of the two rows, it is no finding.
        if (c.r.low ? *c.r.low > allowed * kDisturbedMargin : c.r.ratio > allowed * kDisturbedMargin)
            c.disturbed = true;
        c.resolved = c.resolved && !c.disturbed;
    }
    res.comparisons.push_back(c);
}

// Each kind of comparison names the row a row is set against, if any; the
// report lists them kind by kind.
void compareAll(const Settings &set, const std::vector<Row> &rows, Results &res)
{
    // Speedup only sets rows at the largest listed CPU count; with no list that is 1.
    int allCpus = set.cpus.empty() ? 1 : *std::max_element(set.cpus.begin(), set.cpus.end());
    // The first row matching name, build, bound and CPU count; no match means no comparison of
    // that kind.
    auto find = [&](const std::string &row, int build, int64_t n, int cpus) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row &u = rows[i];
            if (u.entry->row == row && u.build == build && u.n == n && u.cpus == cpus)
                return i;
        }
        return std::nullopt;
    };
    using Partner = std::function<std::optional<std::size_t>(const Row &)>;
    const std::pair<Kind, Partner> kinds[] = {
        {Kind::Speedup,
         [&](const Row &u) -> std::optional<std::size_t> {
             if (u.entry->serial.empty() || u.cpus != allCpus)
                 return std::nullopt;
             if (auto serial = find(u.entry->serial, u.build, u.n, set.cores))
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
             // Unlike the per-entry flag, threadedness here is judged by shownThreaded over all
             // the rows.
             if (!shownThreaded(rows, u) || u.cpus == 1)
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
    // Kind is the outer loop, so the comparisons come out grouped by kind, rows in their order
    // within each.
    for (const auto &kind : kinds)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (auto j = kind.second(rows[i]))
                compareRows(set, rows, res, kind.first, i, *j);
}

// outliers gives positions in the time vector, which roundsOf maps to round numbers. Example:
// position 2 with rounds 1, 2, 4 names round 4.
std::vector<std::size_t> rowOutliers(const Row &row, bool byWall)
{
    std::vector<std::size_t> far = outliers(timesBy(row, byWall));
    std::vector<int> rounds = roundsOf(row);
    std::vector<std::size_t> named;
    for (std::size_t i : far)
        named.push_back(static_cast<std::size_t>(rounds[i]));
    return named;
}

} // namespace

std::vector<double> timedFigures(const Row &row, const std::function<double(const Run &)> &get)
{
    std::vector<double> v;
    for (const Run &r : row.runs)
        if (timedSuccess(r))
            v.push_back(get(r));
    return v;
}

std::vector<double> basisTimes(const Row &row, bool byWall)
{
    return timesBy(row, byWall);
}

Results compareIntervals(const Settings &settings, const std::vector<Row> &rows)
{
    Results res;
    // Filled before compareAll, which reads the figures by row index.
    for (const Row &u : rows)
        res.rows.push_back(describeRow(u));
    compareAll(settings, rows, res);
    return res;
}

void analyse(Report &rep)
{
    rep.results = compareIntervals(rep.settings, rep.rows);
    Results &res = rep.results;
    // "Different" holds the family-wise error of the whole report, so that
    // many comparisons do not make a difference out of noise.
    std::vector<double> p;
    // A comparison that is not significant enters Holm with p = 1, so it is never kept; a kept one
    // that rests on disturbed rounds is still not different.
    for (const Comparison &c : res.comparisons)
        p.push_back(c.r.significant ? c.r.p : 1.0);
    std::vector<bool> keep = holm(p, kFamilyAlpha);
    for (std::size_t i = 0; i < res.comparisons.size(); ++i)
        res.comparisons[i].different = keep[i] && !res.comparisons[i].disturbed;
    for (std::size_t i = 0; i < rep.rows.size(); ++i)
        res.rows[i].outliers = rowOutliers(rep.rows[i], res.rows[i].byWall);
    // contrast reads each comparison's different flag, so it must follow the Holm step.
    explain(rep);
    contrast(rep);
    res.busy = machineBusy(rep, &res.busyWhy);
    res.resolved = resolvedLine(rep);
}

std::string resolvedLine(const Report &rep)
{
    std::size_t resolved = 0;
    std::string open;
    std::vector<double> halves;
    // Half-widths are gathered from every comparison that has one, resolved or not.
    for (const Comparison &c : rep.results.comparisons) {
        if (std::optional<double> h = c.r.halfWidth())
            halves.push_back(*h);
        if (c.resolved) {
            ++resolved;
            continue;
        }
        open += (open.empty() ? "" : ", ") + std::string(nameOf(c.kind)) + " " + rowName(rep, rep.rows[c.row], rep.settings.scan);
    }
    // The target as given (2.5% stays 2.5%), and how far the report is from
    // it when much is left open.
    std::string s = fmt::format("{} of {} comparisons within ±{:g}%", resolved, rep.results.comparisons.size(),
                                100 * rep.settings.precision);
    // The median averages the two middle half-widths, which are the same one when n is odd.
    // Example: 0.02, 0.03, 0.05, 0.08 give 50 × (0.03 + 0.05) = ±4.0%, widest ±8.0%.
    if (halves.size() > 1) {
        std::sort(halves.begin(), halves.end());
        std::size_t n = halves.size();
        s += fmt::format(" (half-widths: median ±{:.1f}%, widest ±{:.1f}%)",
                         50 * (halves[(n - 1) / 2] + halves[n / 2]), 100 * halves.back());
    }
    // The reason given follows how the run ended: a stop signal first, then a fixed count of
    // rounds, else the time budget.
    if (!open.empty())
        s += (rep.state.stopSignal      ? "; not resolved before the stop: "
              : rep.settings.runs > 0   ? fmt::format("; not resolved in {} rounds: ", rep.settings.runs)
                                        : "; not resolved in the budget: ") + open;
    // budgetOverrun returns "" or a text starting with a space, so it follows the full stop
    // directly.
    return s + "." + budgetOverrun(rep);
}

std::string budgetOverrun(const Report &rep)
{
    const Settings &set = rep.settings;
    double over = rep.state.seconds - set.budgetSeconds;
    // Only a budgeted run that ran to its end can overrun. Example: 65.3 s against a budget of 60
    // reports 5.3 s over.
    if (set.runs > 0 || rep.state.stopSignal || over <= 0)
        return "";
    bool traced = std::any_of(rep.rows.begin(), rep.rows.end(), [](const Row &u) { return u.traceWanted; });
    // Example: two warm-ups read "2 warm-ups, one round"; none leaves just "one round".
    std::string least = set.warmup > 0 ? fmt::format("{} warm-up{}, ", set.warmup, set.warmup > 1 ? "s" : "") : "";
    least += traced ? "one round and the traced runs" : "one round";
    return fmt::format(" The runs took {:.1f} s, {:.1f} s over the budget of {:g} s: the least a run makes is {}, "
                       "whatever its budget.", rep.state.seconds, over, set.budgetSeconds, least);
}

int resultStatus(const Report &rep)
{
    if (rep.state.stopSignal)
        return 128 + rep.state.stopSignal;
    for (const Row &u : rep.rows)
        if (u.status == Status::Fail || u.status == Status::Timeout || u.status == Status::Error)
            return 1;
    return 0;
}

bool machineBusy(const Report &rep, std::string *why)
{
    std::vector<std::string> reasons;
    if (busy(rep.state.before))
        reasons.push_back(fmt::format("before the run other processes used {:.0f}% of the CPU time, steal {:.0f}%",
                                      rep.state.before.otherPct, rep.state.before.stealPct));
    // The busy rounds, said once: how many, and how busy.
    int busyRounds = 0;
    // lo starts at 100 and hi at 0, so the first busy round sets both; with no busy round neither
    // is used.
    double lo = 100, hi = 0, steal = 0;
    for (const LoadWindow &w : rep.state.rounds)
        if (busy(w)) {
            ++busyRounds;
            lo = std::min(lo, w.otherPct);
            hi = std::max(hi, w.otherPct);
            steal = std::max(steal, w.stealPct);
        }
    // Other processes are named only where they crossed their own threshold:
    // a round made busy by steal alone says so.
    const bool othersBusy = hi > kOtherBusyPct;
    // Exactly one busy round is named by its 1-based number; several are summed up by count, the
    // range of other processes' share and the highest steal.
    if (busyRounds == 1)
        for (std::size_t i = 0; i < rep.state.rounds.size(); ++i) {
            const LoadWindow &w = rep.state.rounds[i];
            if (!busy(w))
                continue;
            if (othersBusy)
                reasons.push_back(fmt::format("in round {} other processes used {:.0f}%, steal {:.0f}%", i + 1,
                                              w.otherPct, w.stealPct));
            else
                reasons.push_back(fmt::format("in round {} the hypervisor took {:.0f}% of the CPU time (steal)",
                                              i + 1, w.stealPct));
        }
    // With several busy rounds and no round above kOtherBusyPct, steal alone is blamed.
    if (busyRounds > 1 && !othersBusy)
        reasons.push_back(fmt::format("in {} of {} rounds the hypervisor took up to {:.0f}% of the CPU time (steal)",
                                      busyRounds, rep.state.rounds.size(), steal));
    else if (busyRounds > 1)
        reasons.push_back(fmt::format("in {} of {} rounds other processes used {:.0f}% to {:.0f}%, steal up to {:.0f}%",
                                      busyRounds, rep.state.rounds.size(), lo, hi, steal));
    // why is cleared even when nothing was busy; reasons are joined with "; ".
    if (why) {
        why->clear();
        for (const std::string &r : reasons)
            *why += (why->empty() ? "" : "; ") + r;
    }
    return !reasons.empty();
}

} // namespace pc
