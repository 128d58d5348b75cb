#include "report.h"
#include "parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace pc {

// Statuses are compared as text, so these strings are the only spellings that measured and
// resultStatus recognise.
const char *const kOk = "ok";
const char *const kTimingOnly = "timing-only";
const char *const kFail = "FAIL";
const char *const kTimeout = "timeout";
const char *const kError = "error";
const char *const kMissing = "missing";
const char *const kInterrupted = "interrupted";

bool measured(const Unit &u)
{
    return u.status == kOk || u.status == kTimingOnly;
}

namespace {

// The programs' clocks tick in whole milliseconds; below this a reported
// time says more about the tick than about the work.
const double kCoarseMs = 50;

// Takes get of every run after round 0 whose outcome is pass or timing-only, in run order; failed
// runs and warm-ups count nowhere.
std::vector<double> timed(const Unit &u, double (*get)(const Run &))
{
    std::vector<double> v;
    for (const Run &r : u.runs)
        if (r.round > 0 && (r.outcome == "pass" || r.outcome == "timing-only"))
            v.push_back(get(r));
    return v;
}

// Uses the same filter as timed, so its nth round is the round of timed's nth value, and two units
// list the same rounds only when both succeeded in exactly the same rounds.
std::vector<int> roundsOf(const Unit &u)
{
    std::vector<int> v;
    for (const Run &r : u.runs)
        if (r.round > 0 && (r.outcome == "pass" || r.outcome == "timing-only"))
            v.push_back(r.round);
    return v;
}

std::vector<double> basisTimes(const Unit &u, bool byWall)
{
    return byWall ? timed(u, [](const Run &r) { return r.wallMs; })
                  : timed(u, [](const Run &r) { return r.ownMs.value_or(0); });
}

// Wall time, and a finder line's reported time, are taken to 0.001 ms; other reported times to
// whole milliseconds, as kCoarseMs also assumes.
double resolutionOf(const Unit &u, bool byWall)
{
    if (byWall)
        return 0.001;
    return u.entry->format == Format::FinderLine ? 0.001 : 1.0;
}

void compareUnits(Report &rep, const char *kind, std::size_t row, std::size_t against)
{
    const Unit &a = rep.units[row], &b = rep.units[against];
    // No comparison is made unless both units have figures: the row needs reported or wall
    // samples, and the unit it is set against needs wall samples.
    if (!measured(a) || !measured(b) || a.own.n + a.wall.n == 0 || b.wall.n == 0)
        return;
    Comparison c;
    c.kind = kind;
    c.row = row;
    c.against = against;
    // If either unit is compared by wall time, both are, so the two sides always use the same
    // measure.
    c.byWall = a.byWall || b.byWall;
    // The rounds count as paired only when both units succeeded in the same rounds, and the
    // coarser of the two resolutions is passed.
    c.r = compareTimes(basisTimes(a, c.byWall), basisTimes(b, c.byWall), roundsOf(a) == roundsOf(b),
                       std::max(resolutionOf(a, c.byWall), resolutionOf(b, c.byWall)));
    // Efficiency divides the ratio by the CPU ratio: 3.2x at 4 CPUs against 1 gives 3.2 / 4 = 0.8.
    if (c.kind == std::string("scaling") && b.cpus > 0)
        c.efficiency = c.r.ratio / (static_cast<double>(a.cpus) / b.cpus);
    rep.comparisons.push_back(c);
}

std::string nText(int64_t n)
{
    // 1e5, 2.5e6 and the like read better in a table than 100000, 2500000.
    if (n >= 10000) {
        // Only reached for n of 10000 or more, so m is never 0 and the loop below always ends.
        int64_t m = n;
        int e = 0;
        // Strips trailing zeros: 100000 leaves m 1 and e 5, printed 1e5; 2500000 leaves m 25 and e
        // 5, printed 2.5e6, the exponent raised by one for the decimal point; 10500 keeps e at 2
        // and is printed whole.
        while (m % 10 == 0) {
            m /= 10;
            ++e;
        }
        if (e >= 4 && m < 10)
            return fmt::format("{}e{}", m, e);
        if (e >= 3 && m < 100)
            return fmt::format("{}.{}e{}", m / 10, m % 10, e + 1);
    }
    return std::to_string(n);
}

// Milliseconds with about three significant digits.
std::string ms(double v)
{
    // For example, 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
    if (std::fabs(v) >= 100)
        return fmt::format("{:.0f}", v);
    if (std::fabs(v) >= 10)
        return fmt::format("{:.1f}", v);
    return fmt::format("{:.2f}", v);
}

std::string ratioText(const Ratio &r)
{
    return fmt::format("{:.2f}x", r.ratio);
}

std::string intervalText(const Ratio &r)
{
    // With no low bound there is no interval; high is read only when low is present.
    if (!r.low)
        return "[no interval from one run]";
    return fmt::format("[{:.3g}, {:.3g}]", *r.low, *r.high);
}

const std::string &label(const Report &rep, const Unit &u)
{
    return rep.builds[static_cast<std::size_t>(u.build)].label;
}

struct Cells {
    std::vector<std::string> header;
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;
};

Cells cells(const Report &rep)
{
    // The build column appears only when more than one build is compared, and each data row adds
    // its cell under the same test, so the columns stay aligned.
    bool builds = rep.builds.size() > 1;
    Cells c;
    auto col = [&](const char *h, bool right) {
        c.header.push_back(h);
        c.right.push_back(right);
    };
    col("family", false);
    col("program", false);
    if (builds)
        col("build", false);
    for (const char *h : {"N", "cpus"})
        col(h, true);
    col("result", false);
    for (const char *h : {"time ms", "wall ms", "+-", "runs", "CPUs used", "switches v/i", "peak MiB", "threads",
                          "locks", "contended", "wait ms"})
        col(h, true);
    for (const Unit &u : rep.units) {
        std::vector<std::string> row = {familyName(u.entry->family), u.entry->row};
        if (builds)
            row.push_back(label(rep, u));
        row.push_back(nText(u.n));
        row.push_back(std::to_string(u.cpus));
        row.push_back(u.status);
        // A unit with no timed success shows dashes in every measured column rather than empty
        // summaries.
        bool m = measured(u) && u.wall.n > 0;
        // The star marks a reported median under kCoarseMs, which the notes explain.
        row.push_back(m && u.own.n ? ms(u.own.median) + (u.coarse ? "*" : "") : "-");
        row.push_back(m ? ms(u.wall.median) : "-");
        const Describe &basis = u.byWall ? u.wall : u.own;
        // The spread is the standard deviation as a percent of the mean of whichever time the unit
        // is compared by, and needs at least two runs.
        row.push_back(m && basis.n > 1 && basis.mean > 0 ? fmt::format("{:.1f}%", 100 * basis.sd / basis.mean) : "-");
        row.push_back(m ? std::to_string(u.wall.n) : "-");
        row.push_back(m ? fmt::format("{:.2f}", u.cpusUsed.median) : "-");
        row.push_back(m ? fmt::format("{:.0f}/{:.0f}", u.voluntary.median, u.involuntary.median) : "-");
        // peak is in KiB, so its largest run divided by 1024 gives MiB.
        row.push_back(m ? fmt::format("{:.1f}", u.peak.max / 1024.0) : "-");
        if (u.trace) {
            row.push_back(std::to_string(u.trace->threadStarts));
            row.push_back(std::to_string(u.trace->lockAcquisitions));
            row.push_back(std::to_string(u.trace->contended));
            row.push_back(ms(u.trace->lockWaitMs));
        } else {
            // Untraced units fill the four trace columns with dashes, so each row stays as wide as
            // the header.
            row.insert(row.end(), {"-", "-", "-", "-"});
        }
        c.rows.push_back(row);
    }
    return c;
}

std::string comparisonLines(const Report &rep, const std::string &indent)
{
    std::string s;
    std::vector<std::vector<std::string>> lines;
    for (const Comparison &c : rep.comparisons) {
        const Unit &a = rep.units[c.row], &b = rep.units[c.against];
        std::string row = unitName(rep, a), against = unitName(rep, b);
        std::string verdict = c.r.significant ? ratioText(c.r) : "≈ " + ratioText(c.r);
        std::string extra = c.byWall ? "by wall time" : "by reported time";
        if (c.efficiency)
            extra += fmt::format(", efficiency {:.0f}%", 100 * *c.efficiency);
        lines.push_back({c.kind, row, "against " + against, verdict, intervalText(c.r), extra});
    }
    std::vector<std::size_t> width(6, 0);
    for (const auto &l : lines)
        for (std::size_t i = 0; i < l.size(); ++i)
            width[i] = std::max(width[i], l[i].size() - (l[i].rfind("≈", 0) == 0 ? 2 : 0));
    for (const auto &l : lines) {
        std::string line = indent;
        for (std::size_t i = 0; i < l.size(); ++i) {
            std::size_t shown = l[i].size() - (l[i].rfind("≈", 0) == 0 ? 2 : 0);
            // Only the ratio column, the fourth, is right-aligned; the last column gets no padding
            // and no trailing gap.
            bool right = i == 3;
            std::string pad(width[i] - shown, ' ');
            line += (right ? pad + l[i] : l[i] + (i + 1 < l.size() ? pad : "")) + (i + 1 < l.size() ? "  " : "");
        }
        s += line + "\n";
    }
    return s;
}

std::string notes(const Report &rep, const std::string &bullet)
{
    std::string s;
    bool coarse = false;
    // The same reason for many rows is said once.
    std::vector<std::pair<std::string, std::vector<std::string>>> noTrace;
    for (const Unit &u : rep.units) {
        coarse = coarse || u.coarse;
        if (!u.detail.empty())
            s += bullet + unitName(rep, u, rep.scan) + ": " + u.detail + "\n";
        // A unit's detail is listed whatever its status, but its missing-trace reason only when it
        // was measured.
        if (u.traceNote.empty() || !measured(u))
            continue;
        auto it = std::find_if(noTrace.begin(), noTrace.end(), [&](const auto &p) { return p.first == u.traceNote; });
        if (it == noTrace.end())
            noTrace.push_back({u.traceNote, {unitName(rep, u, rep.scan)}});
        else
            it->second.push_back(unitName(rep, u, rep.scan));
    }
    // One row is named alone, two are joined by "and", and three or more are only counted, as in
    // "5 rows: no trace: --no-trace".
    for (const auto &p : noTrace)
        s += bullet + (p.second.size() > 2 ? fmt::format("{} rows", p.second.size()) : p.second.front() +
                       (p.second.size() == 2 ? " and " + p.second.back() : std::string())) +
             ": no trace: " + p.first + "\n";
    if (coarse)
        s += bullet + "* a reported time under 50 ms: the programs' clocks tick in whole milliseconds, so the row is "
                      "compared by wall time\n";
    return s;
}

std::string legend()
{
    return "time ms: the median of the times the programs report; wall ms: of the whole process; +-: the standard\n"
           "deviation of the runs as a share of their mean; CPUs used: (user + system CPU time) / wall time;\n"
           "switches: voluntary/involuntary context switches; threads, locks, contended, wait ms: from one traced run\n"
           "of each program at its largest CPU count.\n";
}

} // namespace

std::string unitName(const Report &rep, const Unit &u, bool withN)
{
    std::string s = u.entry->row;
    if (u.entry->threaded)
        s += fmt::format(" @{}cpu", u.cpus);
    if (rep.builds.size() > 1)
        s += " (" + label(rep, u) + ")";
    if (withN)
        s += " N=" + nText(u.n);
    return s;
}

void finish(Report &rep)
{
    for (Unit &u : rep.units) {
        // Missing reported times enter as -1 here, but this summary is thrown away below unless
        // every timed success reported one.
        u.own = describe(timed(u, [](const Run &r) { return r.ownMs.value_or(-1); }));
        bool allOwn = true;
        for (const Run &r : u.runs)
            if (r.round > 0 && (r.outcome == "pass" || r.outcome == "timing-only") && !r.ownMs)
                allOwn = false;
        if (!allOwn)
            u.own = Describe();
        u.wall = describe(timed(u, [](const Run &r) { return r.wallMs; }));
        u.user = describe(timed(u, [](const Run &r) { return r.userMs; }));
        u.sys = describe(timed(u, [](const Run &r) { return r.sysMs; }));
        u.cpusUsed = describe(timed(u, [](const Run &r) { return r.cpusUsed(); }));
        u.voluntary = describe(timed(u, [](const Run &r) { return static_cast<double>(r.voluntarySwitches); }));
        u.involuntary = describe(timed(u, [](const Run &r) { return static_cast<double>(r.involuntarySwitches); }));
        u.peak = describe(timed(u, [](const Run &r) { return static_cast<double>(r.peakKiB); }));
        // Migrations are summarised only when there is at least one timed success and each of them
        // carries a count.
        bool haveMigrations = u.wall.n > 0;
        for (const Run &r : u.runs)
            if (r.round > 0 && (r.outcome == "pass" || r.outcome == "timing-only") && !r.migrations)
                haveMigrations = false;
        if (haveMigrations)
            u.migrations = describe(timed(u, [](const Run &r) { return static_cast<double>(*r.migrations); }));
        // A reported median under 50 ms, or no reported time at all, makes the unit compared by
        // wall time.
        u.coarse = u.own.n > 0 && u.own.median < kCoarseMs;
        u.byWall = u.own.n == 0 || u.coarse;
    }
    rep.comparisons.clear();
    // Speed-ups are taken only at the largest asked CPU count, or at 1 when none was asked.
    int allCpus = rep.cpus.empty() ? 1 : *std::max_element(rep.cpus.begin(), rep.cpus.end());
    // A linear search for the unit of a row, build, bound and CPU count; the first match wins.
    auto find = [&](const std::string &row, int build, int64_t n, int cpus) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < rep.units.size(); ++i) {
            const Unit &u = rep.units[i];
            if (u.entry->row == row && u.build == build && u.n == n && u.cpus == cpus)
                return i;
        }
        return std::nullopt;
    };
    // The comparisons are appended in four passes (speed-up, layer, scaling, build), so each kind
    // stays together in the lists the formatters print.
    for (std::size_t i = 0; i < rep.units.size(); ++i) {
        const Unit &u = rep.units[i];
        if (!u.entry->serial.empty() && u.cpus == allCpus) {
            const Entry *s = findEntry(u.entry->serial);
            // The serial program is looked up at rep.cores, the CPU count planRows gives every
            // program that is not threaded.
            if (auto j = find(s->row, u.build, u.n, rep.cores))
                compareUnits(rep, "speedup", i, *j);
        }
    }
    for (std::size_t i = 0; i < rep.units.size(); ++i) {
        const Unit &u = rep.units[i];
        if (!u.entry->twin.empty())
            if (auto j = find(u.entry->twin, u.build, u.n, u.cpus))
                compareUnits(rep, "layer", i, *j);
    }
    for (std::size_t i = 0; i < rep.units.size(); ++i) {
        const Unit &u = rep.units[i];
        // Each threaded unit beyond 1 CPU is set against its own unit at 1 CPU, when one was run.
        if (u.entry->threaded && u.cpus != 1)
            if (auto j = find(u.entry->row, u.build, u.n, 1))
                compareUnits(rep, "scaling", i, *j);
    }
    for (std::size_t i = 0; i < rep.units.size(); ++i) {
        const Unit &u = rep.units[i];
        // Each build after the first is compared with build 0 at the same program, bound and CPU
        // count.
        if (u.build > 0)
            if (auto j = find(u.entry->row, 0, u.n, u.cpus))
                compareUnits(rep, "build", i, *j);
    }
}

int resultStatus(const Report &rep)
{
    // A stop by signal wins over any failure and exits as 128 plus the signal, so signal 2 gives
    // 130. Otherwise a fail, timeout or error gives 1, while missing and interrupted units leave
    // 0.
    if (rep.stopSignal)
        return 128 + rep.stopSignal;
    for (const Unit &u : rep.units)
        if (u.status == kFail || u.status == kTimeout || u.status == kError)
            return 1;
    return 0;
}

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
    // why may be null when only the yes or no is wanted; the reasons are joined with semicolons,
    // and rounds are counted from 1.
    if (why) {
        why->clear();
        for (const std::string &r : reasons)
            *why += (why->empty() ? "" : "; ") + r;
    }
    return !reasons.empty();
}

std::string formatTable(const Report &rep)
{
    Cells c = cells(rep);
    std::vector<std::size_t> width(c.header.size(), 0);
    for (std::size_t i = 0; i < c.header.size(); ++i)
        width[i] = c.header[i].size();
    // Widths start at the header lengths and grow to the longest cell, measured in bytes.
    for (const auto &row : c.rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    auto line = [&](const std::vector<std::string> &row) {
        std::string s;
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string pad(width[i] - row[i].size(), ' ');
            s += (c.right[i] ? pad + row[i] : row[i] + pad) + (i + 1 < row.size() ? "  " : "");
        }
        // Trailing spaces left by padding the last left-aligned cell are cut from each line.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s + "\n";
    };
    std::string out;
    std::string why;
    if (machineBusy(rep, &why))
        out += "The machine was busy: " + why + ". Differences may be noise.\n\n";
    out += line(c.header);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        // A blank line goes wherever the family in the first column changes from the row before.
        if (k > 0 && c.rows[k][0] != c.rows[k - 1][0])
            out += "\n";
        out += line(c.rows[k]);
    }
    out += "\n" + legend();
    if (!rep.comparisons.empty())
        out += "\nComparisons: how many times quicker the row is, with a 95% interval; "
               "≈: no difference shown.\n" + comparisonLines(rep, "  ");
    std::string n = notes(rep, "  ");
    if (!n.empty())
        out += "\nNotes:\n" + n;
    if (rep.stopSignal)
        out += fmt::format("\nStopped by {}: {} run(s) not started.\n", strsignal(rep.stopSignal), rep.notRun);
    return out;
}

std::string formatMarkdown(const Report &rep)
{
    Cells c = cells(rep);
    std::string out;
    std::string why;
    if (machineBusy(rep, &why))
        out += "**The machine was busy:** " + why + ". Differences may be noise.\n\n";
    out += "|";
    for (const std::string &h : c.header)
        out += " " + h + " |";
    out += "\n|";
    for (bool r : c.right)
        out += r ? "---:|" : "---|";
    out += "\n";
    for (const auto &row : c.rows) {
        out += "|";
        for (const std::string &cell : row)
            out += " " + cell + " |";
        out += "\n";
    }
    out += "\n" + legend();
    if (!rep.comparisons.empty()) {
        out += "\n| comparison | row | against | ratio | 95% interval | basis |\n|---|---|---|---:|---|---|\n";
        for (const Comparison &cmp : rep.comparisons)
            out += fmt::format("| {} | {} | {} | {}{} | {} | {}{} |\n", cmp.kind, unitName(rep, rep.units[cmp.row]),
                               unitName(rep, rep.units[cmp.against]), cmp.r.significant ? "" : "≈ ",
                               ratioText(cmp.r), intervalText(cmp.r), cmp.byWall ? "wall" : "reported",
                               cmp.efficiency ? fmt::format(", efficiency {:.0f}%", 100 * *cmp.efficiency) : "");
    }
    std::string n = notes(rep, "- ");
    if (!n.empty())
        out += "\n" + n;
    for (const auto &kv : rep.machine)
        if (kv.first == "processor" || kv.first == "cores" || kv.first == "os")
            out += (kv.first == "processor" ? "\nMachine: " : ", ") + kv.second;
    return out + "\n";
}

std::string formatCsv(const Report &rep)
{
    // A value with a comma, quote or newline is wrapped in quotes, with its quotes doubled, so a
    // detail containing a comma stays one field.
    auto field = [](const std::string &v) {
        if (v.find_first_of(",\"\n") == std::string::npos)
            return v;
        std::string s = "\"";
        for (char ch : v)
            s += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return s + "\"";
    };
    auto num = [](const Describe &d, double Describe::*f) { return d.n ? fmt::format("{:.6g}", d.*f) : std::string(); };
    std::string out = "family,program,row,build,n,cpus,status,basis,time_median_ms,time_sd_ms,wall_median_ms,"
                      "wall_sd_ms,wall_min_ms,wall_max_ms,runs,cpus_used,voluntary_switches,involuntary_switches,"
                      "peak_kib,lock_acquisitions,contended,detail\n";
    for (const Unit &u : rep.units) {
        // Numbers are printed to six significant digits, and the basis column says whether the
        // unit was compared by wall time or by reported time.
        std::vector<std::string> f = {familyName(u.entry->family), u.entry->program, u.entry->row, label(rep, u),
                                      std::to_string(u.n), std::to_string(u.cpus), u.status,
                                      u.byWall ? "wall" : "time", num(u.own, &Describe::median),
                                      num(u.own, &Describe::sd), num(u.wall, &Describe::median),
                                      num(u.wall, &Describe::sd), num(u.wall, &Describe::min),
                                      num(u.wall, &Describe::max), std::to_string(u.wall.n),
                                      num(u.cpusUsed, &Describe::median), num(u.voluntary, &Describe::median),
                                      num(u.involuntary, &Describe::median), num(u.peak, &Describe::max),
                                      u.trace ? std::to_string(u.trace->lockAcquisitions) : "",
                                      u.trace ? std::to_string(u.trace->contended) : "", u.detail};
        for (std::size_t i = 0; i < f.size(); ++i)
            out += field(f[i]) + (i + 1 < f.size() ? "," : "\n");
    }
    return out;
}

} // namespace pc
