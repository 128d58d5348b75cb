// The table for the terminal, full or compact, built once as cells that
// Markdown and the page share.
#include "analysis/contrast.h"
#include "analysis/thresholds.h"
#include "names.h"
#include "report/export.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Two decimals and an x: a ratio of 1.234 reads 1.23x.
std::string ratioText(const Ratio &r)
{
    return fmt::format("{:.2f}x", r.ratio);
}

// The busiest stretch of the rounds, to show beside a disturbed figure.
std::string loadText(const Report &rep)
{
    // The highest other-process share and the highest steal share are each taken over all rounds,
    // so the two may come from different rounds; with no rounds both read 0%.
    double most = 0, steal = 0;
    for (const LoadWindow &w : rep.state.rounds) {
        most = std::max(most, w.otherPct);
        steal = std::max(steal, w.stealPct);
    }
    return fmt::format(" (other processes took up to {:.0f}% of the CPUs in a round, steal up to {:.0f}%)", most, steal);
}

// What the verdict rests on, where it is not a plain test of the pairs.
std::string verdictNote(const Report &rep, const Comparison &c)
{
    // Checked in order: an untested comparison gives only its pair count; a disturbed one with
    // busy rounds counts them against its pairs; a disturbed one without busy rounds asked more
    // than its CPUs can give; otherwise any busy rounds that were dropped are counted. An empty
    // result means a plain test.
    if (c.untested)
        return fmt::format(", UNTESTED: {} paired round(s), no interval", c.r.pairs);
    if (c.disturbed && c.disturbedRounds > 0)
        return fmt::format(", DISTURBED: {} of {} paired rounds busy", c.disturbedRounds, c.r.pairs) + loadText(rep);
    if (c.disturbed)
        return ", DISTURBED: more than its CPUs can give" + loadText(rep);
    if (c.roundsLeftOut > 0)
        return fmt::format(", {} busy round(s) left out", c.roundsLeftOut);
    return "";
}

} // namespace

std::string precisionText(const Report &rep, const Comparison &c)
{
    std::optional<double> half = c.r.halfWidth();
    // No half-width means no interval, shown as a dash. Otherwise the half-width is a fraction of
    // the ratio, so 0.034 reads ±3.4%. The reason for an unresolved result is chosen in order:
    // wider than the settings' precision is open; a narrow enough one is then disturbed or has too
    // few rounds.
    if (!half)
        return "-";
    // Narrow enough but not resolved: its quiet pairs were too few, or
    // there were none.
    const char *why = c.resolved                             ? ""
                      : *half > rep.settings.precision       ? " (open)"
                      : c.disturbed                          ? " (disturbed)"
                                                             : " (few rounds)";
    return fmt::format("±{:.1f}%{}", 100 * *half, why);
}

// The mark is joined to the ratio with nothing between, so any space belongs to the mark itself.
std::string verdictText(const Comparison &c)
{
    return markOf(verdictOf(c)) + ratioText(c.r);
}

std::string intervalText(const Ratio &r)
{
    // Once low is set, high is read as set too. {:.3g} keeps three significant digits, so 0.98765
    // reads 0.988.
    if (!r.low)
        return "[no interval from one run]";
    return fmt::format("[{:.3g}, {:.3g}]", *r.low, *r.high);
}

// Copies the whole report and passes each build's label and bin folder through shownText; only
// these two fields change, and the report passed in is untouched.
Report shownReport(const Report &rep)
{
    Report shown = rep;
    for (Build &b : shown.settings.builds) {
        b.label = shownText(b.label);
        b.bin = shownText(b.bin);
    }
    return shown;
}

Cells tableCells(const Report &rep)
{
    // The build column exists only with more than one build, so every row must push the same
    // columns, in the same order, as the header. statusColumn records where the result column
    // falls: index 4 without the build column, 5 with it.
    bool builds = rep.settings.builds.size() > 1;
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
    c.statusColumn = c.header.size();
    col("result", false);
    for (const char *h : {"time ms", "wall ms", "+-", "runs", "CPUs used", "switches v/i", "peak MiB", "threads",
                          "locks", "contended", "wait ms"})
        col(h, true);
    for (const Row &u : rep.rows) {
        std::vector<std::string> row = {familyName(u.entry->family), u.entry->row};
        if (builds)
            row.push_back(shownText(buildLabel(rep, u)));
        row.push_back(boundText(u.n));
        row.push_back(std::to_string(u.cpus));
        row.push_back(nameOf(u.status));
        const RowFigures &fig = rep.figures(u);
        // A wrong program keeps the figures of its runs (its notes say so).
        bool m = (measured(u) || u.status == Status::Fail) && fig.wall.n > 0;
        // The reported time is marked with * when its clock is coarse; the coarse note that
        // notes() adds explains the mark.
        row.push_back(m && fig.own.n ? msText(fig.own.median) + (fig.coarse ? "*" : "") : "-");
        row.push_back(m ? msText(fig.wall.median) : "-");
        // +- is the coefficient of variation of whichever time the row is compared by: sd 2 over
        // mean 40 gives 5.0%. It needs at least two runs and a positive mean.
        const Describe &basis = fig.byWall ? fig.wall : fig.own;
        row.push_back(m && basis.n > 1 && basis.mean > 0 ? fmt::format("{:.1f}%", 100 * basis.sd / basis.mean) : "-");
        row.push_back(m ? std::to_string(fig.wall.n) : "-");
        row.push_back(m ? fmt::format("{:.2f}", fig.cpusUsed.median) : "-");
        row.push_back(m ? fmt::format("{:.0f}/{:.0f}", fig.voluntary.median, fig.involuntary.median) : "-");
        // The peak is divided by 1024 for the MiB column, so it is held in KiB; the column shows
        // the largest peak over the runs, not the median.
        row.push_back(m ? fmt::format("{:.1f}", fig.peak.max / 1024.0) : "-");
        // An untraced row still gets four dashes, so its length matches the header's.
        if (u.trace) {
            row.push_back(std::to_string(u.trace->threadStarts));
            row.push_back(std::to_string(u.trace->lockAcquisitions));
            row.push_back(std::to_string(u.trace->contended));
            row.push_back(msText(u.trace->lockWaitMs));
        } else {
            row.insert(row.end(), {"-", "-", "-", "-"});
        }
        c.rows.push_back(row);
    }
    return c;
}

namespace {

// One line of cells per comparison: kind, row, against, ratio, interval, basis.
std::vector<std::vector<std::string>> comparisonCells(const Report &rep)
{
    // c.row and c.against index rep.rows directly. The seven cells match the seven alignment flags
    // that formatTable and fullTableWidth pass, which right-align the ratio and precision cells.
    std::vector<std::vector<std::string>> lines;
    for (const Comparison &c : rep.results.comparisons) {
        std::string extra = c.byWall ? "by wall time" : "by reported time";
        // efficiency is a fraction: 0.82 reads efficiency 82%.
        if (c.efficiency)
            extra += fmt::format(", efficiency {:.0f}%", 100 * *c.efficiency);
        extra += verdictNote(rep, c);
        // With several bounds in one report, each comparison names its N.
        lines.push_back({nameOf(c.kind), shownText(rowName(rep, rep.rows[c.row], rep.settings.scan)),
                         "against " + shownText(rowName(rep, rep.rows[c.against], rep.settings.scan)),
                         verdictText(c), intervalText(c.r), precisionText(rep, c), extra});
    }
    return lines;
}

} // namespace

std::string projectionText(const Why &w)
{
    // With no projections, the reason is the scaling comparison's state: untested, or else
    // disturbed. Otherwise each CPU count is listed, comma-separated, with its interval when it
    // has one, e.g. 16 CPUs 5.40x [4.90, 5.95].
    if (w.projected.empty())
        return "none, its scaling comparison being " + std::string(w.untested ? "untested" : "disturbed");
    std::string s;
    for (const Why::Projection &p : w.projected)
        s += (s.empty() ? "" : ", ") + (p.interval ? fmt::format("{} CPUs {:.2f}x [{:.2f}, {:.2f}]", p.cpus, p.speedup, p.low, p.high)
                                                   : fmt::format("{} CPUs {:.2f}x (one traced run, no interval)", p.cpus, p.speedup));
    return s;
}

std::vector<std::string> whyLines(const Report &rep)
{
    std::vector<std::string> lines;
    for (const Row &u : rep.rows) {
        const RowFigures &fig = rep.figures(u);
        // Only rows that have both an explanation and a trace get a line.
        if (!fig.why || !u.trace)
            continue;
        const Why &w = *fig.why;
        lines.push_back(shownText(rowName(rep, u, rep.settings.scan) + ": " + w.line + "."));
        // The split and the projection are the program's: said once, at the
        // CPUs they are read at.
        if (u.cpus != w.splitCpus)
            continue;
        std::string figures = fmt::format("    split bound {:.2f}x, lock held {:.0f} ms, main thread {:.0f} ms",
                                          w.splitBound, w.lockHoldMs, w.mainCpuMs);
        // serialLow and serialHigh are read whenever serialFraction is set.
        if (w.serialFraction)
            figures += fmt::format(", serial fraction {:.2f} [{:.2f}, {:.2f}]", *w.serialFraction, *w.serialLow,
                                   *w.serialHigh);
        lines.push_back(figures);
        if (!w.projected.empty())
            lines.push_back("    PROJECTED, not measured: " + projectionText(w));
    }
    return lines;
}

std::string notes(const Report &rep, const std::string &bullet)
{
    // Notes come in a fixed order: each row's detail and check, the grouped reasons for a missing
    // trace, outlying runs, the contrasts between compared rows, and last the coarse-clock
    // footnote.
    std::string s;
    bool coarse = false;
    // The same reason for many rows is said once.
    std::vector<std::pair<std::string, std::vector<std::string>>> noTrace;
    for (const Row &u : rep.rows) {
        coarse = coarse || rep.figures(u).coarse;
        std::string checked = verifiedText(u);
        // detail and the check text are joined with "; " only when both are present.
        if (!u.detail.empty() || !checked.empty())
            s += bullet +
                 shownText(rowName(rep, u, rep.settings.scan) + ": " + u.detail +
                           (u.detail.empty() || checked.empty() ? "" : "; ") + checked) +
                 "\n";
        // A reason for no trace counts only on a measured row. Rows with the same reason share one
        // note, found by a linear search that keeps the order in which reasons first appear.
        if (u.traceNote.empty() || !measured(u))
            continue;
        auto it = std::find_if(noTrace.begin(), noTrace.end(), [&](const auto &p) { return p.first == u.traceNote; });
        if (it == noTrace.end())
            noTrace.push_back({u.traceNote, {shownText(rowName(rep, u, rep.settings.scan))}});
        else
            it->second.push_back(shownText(rowName(rep, u, rep.settings.scan)));
    }
    // One or two rows are named, joined by "and"; three or more are only counted, as in "4 rows:
    // no trace: ...".
    for (const auto &p : noTrace)
        s += bullet +
             (p.second.size() > 2 ? fmt::format("{} rows", p.second.size())
                                  : p.second.front() + (p.second.size() == 2 ? " and " + p.second.back() : std::string())) +
             ": no trace: " + shownText(p.first) + "\n";
    for (const Row &u : rep.rows) {
        const std::vector<std::size_t> &far = rep.figures(u).outliers;
        if (far.empty())
            continue;
        std::string rounds;
        // Round numbers are the stored indices as they are, comma-separated; both run and round
        // take an s when there is more than one.
        for (std::size_t r : far)
            rounds += (rounds.empty() ? "" : ", ") + std::to_string(r);
        s += bullet + shownText(rowName(rep, u, rep.settings.scan)) + fmt::format(": {} outlying run{} (round{} {}), beyond {:g} median absolute deviations",
                                                             far.size(), far.size() == 1 ? "" : "s",
                                                             far.size() == 1 ? "" : "s", rounds, kOutlierMads) + "\n";
    }
    // Why the two rows of each comparison differ.
    for (const std::string &l : contrastLines(rep))
        s += bullet + l + "\n";
    // Said once if any row was coarse, to go with the * on that row's time.
    if (coarse)
        s += bullet + fmt::format("* a reported time under {:g} ms: the programs' clocks tick in whole milliseconds, so "
                                  "the row is compared by wall time\n", kCoarseMs);
    return s;
}

const char *const kTableLegend =
    "time ms: the median of the times the programs report; wall ms: of the whole process; +-: the standard\n"
    "deviation of the runs as a share of their mean; CPUs used: (user + system CPU time) / wall time;\n"
    "switches: voluntary/involuntary context switches; threads, locks, contended, wait ms: from one traced run\n"
    "of each row; why: the split from the run at the fewest CPUs, the locks from the row's own run, and the\n"
    "scaling comparison (docs: the rules).\n";

std::string busyLine(const Report &rep, const char *lead, const char *end)
{
    // Empty when the machine was not busy, so a caller can add it without a check; the reason is
    // escaped and placed between lead and end.
    return rep.results.busy ? lead + shownText(rep.results.busyWhy) + end : std::string();
}

std::string formatTable(const Report &rep)
{
    Cells c = tableCells(rep);
    std::vector<std::vector<std::string>> all = {c.header};
    all.insert(all.end(), c.rows.begin(), c.rows.end());
    // The header and the rows are aligned together, so column widths cover both; lines[0] is the
    // header and lines[k + 1] is row k.
    std::vector<std::string> lines = alignColumns(all, c.right);
    std::string out = busyLine(rep, "The machine was busy: ", ". Differences may be noise.\n\n");
    out += lines[0] + "\n";
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        // A change in the first cell, the family, starts a new block, so a family's rows must be
        // adjacent to stay in one block.
        if (k > 0 && c.rows[k][0] != c.rows[k - 1][0])
            out += "\n";
        out += lines[k + 1] + "\n";
    }
    out += std::string("\n") + kTableLegend;
    if (!rep.results.comparisons.empty()) {
        out += "\nComparisons: how many times quicker the row is, with a 95% interval and its half-width; "
               "≈: no difference\nshown (Holm over all comparisons); ?: a disturbed measurement.\n";
        for (const std::string &l : alignColumns(comparisonCells(rep), {false, false, false, true, false, true, false}))
            out += "  " + l + "\n";
        out += "\n" + shownText(rep.results.resolved) + "\n";
    }
    std::vector<std::string> why = whyLines(rep);
    if (!why.empty()) {
        out += "\nWhy, and how far (the split from the traced run at the fewest CPUs, the locks from each row's "
               "own; projections beyond this machine are not measurements):\n";
        for (const std::string &l : why)
            out += "  " + l + "\n";
    }
    std::string n = notes(rep, "  ");
    if (!n.empty())
        out += "\nNotes:\n" + n;
    if (rep.state.stopSignal)
        out += fmt::format("\nStopped by {}: {} run(s) not started.\n", strsignal(rep.state.stopSignal), rep.state.notRun);
    return out;
}

int fullTableWidth(const Report &rep)
{
    // Only the lines that cannot wrap: the table's and the comparisons'.
    Cells c = tableCells(rep);
    std::vector<std::vector<std::string>> all = {c.header};
    all.insert(all.end(), c.rows.begin(), c.rows.end());
    std::vector<std::string> lines = alignColumns(all, c.right);
    for (const std::string &l : alignColumns(comparisonCells(rep), {false, false, false, true, false, true, false}))
        lines.push_back("  " + l);
    std::size_t most = 0;
    for (const std::string &l : lines)
        most = std::max(most, displayWidth(l));
    return static_cast<int>(most);
}

} // namespace pc
