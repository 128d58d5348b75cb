#include "analysis/contrast.h"
#include "analysis/analysis.h"
#include "analysis/thresholds.h"
#include "names.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace pc {

namespace {

std::optional<std::size_t> oneCpuRow(const std::vector<Row> &rows, const Row &u)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &o = rows[i];
        if (o.entry == u.entry && o.build == u.build && o.n == u.n && o.cpus == 1)
            return i;
    }
    return std::nullopt;
}

// The times of three rows in the rounds all three ran in; the quiet ones
// only, where two or more were quiet and some were not.
struct Triples {
    std::vector<double> times[3];
    std::size_t leftOut = 0;
};

Triples triples(const std::array<const Row *, 3> &rows, bool byWall)
{
    auto timeOf = [&](const Run &r) { return byWall ? r.wallMs : r.ownMs.value_or(0); };
    std::map<int, std::array<const Run *, 3>> byRound;
    for (std::size_t k = 0; k < 3; ++k)
        for (const Run &r : rows[k]->runs)
            if (timedSuccess(r))
                byRound[r.round][k] = &r;
    Triples all, quiet;
    for (const auto &kv : byRound) {
        const auto &runs = kv.second;
        if (!runs[0] || !runs[1] || !runs[2])
            continue;
        bool busyRound = false;
        for (const Run *r : runs)
            busyRound = busyRound || (r->load && busy(*r->load));
        for (std::size_t k = 0; k < 3; ++k) {
            all.times[k].push_back(timeOf(*runs[k]));
            if (!busyRound)
                quiet.times[k].push_back(timeOf(*runs[k]));
        }
    }
    if (quiet.times[0].size() >= 2 && quiet.times[0].size() < all.times[0].size()) {
        quiet.leftOut = all.times[0].size() - quiet.times[0].size();
        return quiet;
    }
    return all;
}

// The speed-up of a threaded row against its serial program, as the work
// ratio times the scaling ratio. Both are taken by one basis (reported or
// wall time), the one any of the three rows needs, from the same rounds,
// so that their product is the speed-up of those rounds.
void split(Report &rep, std::size_t index)
{
    Comparison &c = rep.results.comparisons[index];
    const Row &u = rep.rows[c.row], &serial = rep.rows[c.against];
    if (serial.entry->threaded) {
        c.splitNote = "set against a threaded program, its speed-up is not split into work and scaling";
        return;
    }
    if (u.cpus == 1) {
        // At 1 CPU the speed-up is all work, and it scales by exactly 1.
        c.workRatio = c.r;
        c.scalingRatio = Ratio{1, 1.0, 1.0, false, 1, 1, c.r.pairs};
        return;
    }
    std::optional<std::size_t> one = oneCpuRow(rep.rows, u);
    if (!one || !measured(rep.rows[*one]) || rep.results.rows[*one].wall.n == 0) {
        c.splitNote = u.entry->row + " has no 1-CPU row: its speed-up is not split into work and scaling";
        return;
    }
    bool byWall = c.byWall || rep.results.rows[*one].byWall;
    Triples t = triples({&serial, &rep.rows[*one], &u}, byWall);
    if (t.times[0].size() < 2) {
        c.splitNote = fmt::format("{} ran beside {} at 1 CPU and at {} CPUs in {} round(s): too few to split its "
                                  "speed-up into work and scaling",
                                  serial.entry->row, u.entry->row, u.cpus, t.times[0].size());
        return;
    }
    // Means of log ratios over the same rounds add up: work x scaling is
    // exactly the speed-up of those rounds.
    double tick = byWall ? 0.001 : std::max(formatRule(serial.entry->format).tickMs, formatRule(u.entry->format).tickMs);
    c.workRatio = comparePaired(t.times[1], t.times[0], tick, Estimator::MeanLog);
    c.scalingRatio = comparePaired(t.times[2], t.times[1], tick, Estimator::MeanLog);
    c.splitRounds = t.times[0].size();
    c.splitLeftOut = t.leftOut;
}

// A figure of every run: its medians apart by more than their noise (the
// runs' combined spread) and by a share of the larger.
std::optional<Difference> runFigure(Figure f, const Row &a, const Row &b, const std::function<double(const Run &)> &get)
{
    Describe da = describe(timedFigures(a, get)), db = describe(timedFigures(b, get));
    if (da.n == 0 || db.n == 0)
        return std::nullopt;
    double gap = std::fabs(da.median - db.median);
    double noise = std::max(kDifferSds * std::hypot(da.sd, db.sd),
                            kDifferShare * std::max(std::fabs(da.median), std::fabs(db.median)));
    if (!(noise > 0) || gap <= noise)
        return std::nullopt;
    return Difference{f, da.median, db.median, gap / noise};
}

// A figure of the one traced run: the larger a share above the smaller,
// and the two a least distance apart.
std::optional<Difference> tracedFigure(Figure f, double a, double b, double apart)
{
    double gap = std::fabs(a - b), smaller = std::min(a, b);
    double noise = std::max((kTraceDiffers - 1) * smaller, apart);
    if (!(noise > 0) || gap < noise)
        return std::nullopt;
    return Difference{f, a, b, gap / noise};
}

std::string valueText(Figure f, double v)
{
    switch (f) {
    case Figure::CpuTime:
    case Figure::LockWait:
    case Figure::LockHoldWriting: return fmt::format(v < 10 ? "{:.1f} ms" : "{:.0f} ms", v);
    case Figure::CpusUsed: return fmt::format("{:.2f}", v);
    case Figure::Contended:
    case Figure::VoluntarySwitches:
    case Figure::ThreadStarts: return fmt::format("{:.0f}", v);
    }
    return "";
}

std::string splitText(const Comparison &c, const Row &u)
{
    if (!c.workRatio)
        return c.splitNote;
    // The work ratio is the serial program's time over the threaded one's:
    // in words, the threaded program's work as a multiple of the serial one's.
    const Ratio &w = *c.workRatio;
    std::string s = fmt::format("it does {:.2f}x the work of the serial program at 1 CPU", 1 / w.ratio);
    if (u.cpus == 1)
        return s + (w.low ? fmt::format(" [{:.2f}, {:.2f}]", 1 / *w.high, 1 / *w.low) : "") +
               ", which at 1 CPU is the whole of its speed-up";
    const Ratio &k = *c.scalingRatio;
    s += fmt::format(", and scales {:.2f}x on {} CPUs", k.ratio, u.cpus);
    if (w.low && k.low)
        s += fmt::format(" (95% intervals [{:.2f}, {:.2f}] and [{:.2f}, {:.2f}])", 1 / *w.high, 1 / *w.low, *k.low,
                         *k.high);
    s += fmt::format("; over the {} rounds all three rows ran{}, a speed-up of {:.2f}x", c.splitRounds,
                     c.splitLeftOut ? fmt::format(" quietly ({} busy left out)", c.splitLeftOut) : "",
                     w.ratio * k.ratio);
    return s;
}

std::string differencesText(const std::vector<Difference> &list)
{
    if (list.empty())
        return "none of its measured figures differs beyond its noise";
    std::size_t said = std::min(list.size(), static_cast<std::size_t>(kDifferencesSaid));
    std::string s = "it differs most in ";
    for (std::size_t i = 0; i < said; ++i) {
        const Difference &d = list[i];
        s += (i == 0 ? "" : i + 1 == said ? " and " : ", ") +
             fmt::format("{} ({} against {})", nameOf(d.figure), valueText(d.figure, d.rowValue),
                         valueText(d.figure, d.againstValue));
    }
    return s;
}

} // namespace

std::vector<Difference> differencesOf(const Row &a, const Row &b)
{
    std::vector<std::optional<Difference>> found = {
        runFigure(Figure::CpuTime, a, b, [](const Run &r) { return r.userMs + r.sysMs; }),
        runFigure(Figure::VoluntarySwitches, a, b,
                  [](const Run &r) { return static_cast<double>(r.voluntarySwitches); }),
        runFigure(Figure::CpusUsed, a, b, [](const Run &r) { return r.cpusUsed(); }),
    };
    if (a.trace && b.trace) {
        const Trace &ta = *a.trace, &tb = *b.trace;
        found.push_back(tracedFigure(Figure::LockWait, ta.lockWaitMs, tb.lockWaitMs, kTraceMsApart));
        found.push_back(tracedFigure(Figure::Contended, static_cast<double>(ta.contended),
                                     static_cast<double>(tb.contended), kContendedApart));
        found.push_back(tracedFigure(Figure::ThreadStarts, static_cast<double>(ta.threadStarts),
                                     static_cast<double>(tb.threadStarts), 1));
        found.push_back(
            tracedFigure(Figure::LockHoldWriting, ta.lockHoldWritingMs, tb.lockHoldWritingMs, kTraceMsApart));
    }
    std::vector<Difference> list;
    for (const std::optional<Difference> &d : found)
        if (d)
            list.push_back(*d);
    std::stable_sort(list.begin(), list.end(),
                     [](const Difference &x, const Difference &y) { return x.beyond > y.beyond; });
    return list;
}

void contrast(Report &rep)
{
    std::vector<Comparison> &all = rep.results.comparisons;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Comparison &c = all[i];
        std::vector<std::string> said;
        if (c.kind == Kind::Speedup) {
            split(rep, i);
            said.push_back(splitText(c, rep.rows[c.row]));
        }
        if (c.different) {
            c.differences = differencesOf(rep.rows[c.row], rep.rows[c.against]);
            said.push_back(differencesText(c.differences));
        }
        c.contrast.clear();
        for (const std::string &s : said)
            c.contrast += (c.contrast.empty() ? "" : "; ") + s;
    }
}

std::vector<std::string> contrastLines(const Report &rep)
{
    std::vector<std::string> lines;
    for (const Comparison &c : rep.results.comparisons)
        if (!c.contrast.empty())
            lines.push_back(std::string(nameOf(c.kind)) + " " + rowName(rep, rep.rows[c.row], rep.settings.scan) +
                            " against " + rowName(rep, rep.rows[c.against], rep.settings.scan) + ": " + c.contrast);
    return lines;
}

} // namespace pc
