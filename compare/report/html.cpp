// The report page: one self-contained HTML file that a student opens first.
// Conclusions in words, each with its figure and interval, then a picture
// per question, the full table, and how the run was made. Every text that
// comes from outside goes through htmlText.
#include "analysis/contrast.h"
#include "analysis/thresholds.h"
#include "names.h"
#include "report/export.h"
#include "report/page_charts.h"
#include "report/svg.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <map>
#include <set>

namespace pc {

namespace {

// The style sheet is written into the page's head, so the page needs no other file; the classes
// used below (fig, bad, ok, warn, found, scroll, detail, r, sub, proj) are defined here.
const char *const kStyle = R"(
body { font-family: system-ui, sans-serif; max-width: 1100px; margin: 2em auto; padding: 0 1em; color: #222; line-height: 1.45; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; } h2 { margin-top: 2em; border-bottom: 1px solid #ccc; padding-bottom: 0.2em; }
.sub { color: #555; margin-top: 0; } .warn { background: #fff4d6; border-left: 4px solid #e0a800; padding: 0.5em 1em; }
ul.found li { margin: 0.35em 0; } .fig { font-variant-numeric: tabular-nums; white-space: nowrap; }
.proj { color: #6a3d9a; font-style: italic; } .grid { display: flex; flex-wrap: wrap; gap: 1em; }
.card { border: 1px solid #ddd; border-radius: 6px; padding: 0.6em; } .why { font-size: 0.92em; color: #333; max-width: 340px; }
table { border-collapse: collapse; font-size: 0.85em; font-variant-numeric: tabular-nums; }
td, th { border-bottom: 1px solid #e4e4e4; padding: 0.2em 0.5em; } th { background: #f4f4f4; text-align: left; }
td.r { text-align: right; } .ok { color: #1b7a1b; } .bad { color: #b00020; font-weight: bold; }
code, pre { background: #f6f6f6; padding: 0.1em 0.3em; } pre { padding: 0.6em; overflow-x: auto; white-space: pre-wrap; }
svg { max-width: 100%; height: auto; } .scroll { overflow-x: auto; max-width: 100%; }
tr.detail td { border-bottom: 1px solid #e4e4e4; padding-left: 2em; white-space: normal; }
)";

// "4, 8 and 16": the CPU counts the analysis projects to.
std::string projectedCpusText()
{
    std::string s;
    std::size_t n = std::size(kProjectedCpus);
    // Joins the counts with ", " and puts " and " before the last one; a single count stands
    // alone, and {4, 8, 16} gives "4, 8 and 16".
    for (std::size_t i = 0; i < n; ++i)
        s += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::to_string(kProjectedCpus[i]);
    return s;
}

// A row's result that the page shows in red.
bool alarming(Status s)
{
    // Fail, Error and Timeout are shown in red and every other status is not; the final return
    // covers a value outside the listed cases.
    switch (s) {
    case Status::Fail:
    case Status::Error:
    case Status::Timeout: return true;
    case Status::Pending:
    case Status::Ok:
    case Status::TimingOnly:
    case Status::Missing:
    case Status::Interrupted: return false;
    }
    return false;
}

std::string fig(const std::string &s)
{
    // Escapes s and keeps it on one line with tabular digits.
    return "<span class=\"fig\">" + htmlText(s) + "</span>";
}

std::string ratioWithInterval(const Comparison &c)
{
    // The ratio has two decimals, and the interval is added only when low is set: 1.234 with [1.1,
    // 1.4] gives "1.23× [1.10, 1.40]".
    std::string s = fmt::format("{:.2f}×", c.r.ratio);
    if (c.r.low)
        s += fmt::format(" [{:.2f}, {:.2f}]", *c.r.low, *c.r.high);
    return fig(s);
}

// The conclusions, a sentence each, with the figure behind it.
std::string conclusions(const Report &rep)
{
    std::string s = "<ul class=\"found\">\n";
    std::vector<const Comparison *> faster, slower, same, untested, disturbed;
    // Speedup comparisons go into five lists in order of precedence: untested, then disturbed,
    // then different split by direction, and the rest as same. An untested or disturbed comparison
    // is never counted as quicker or slower.
    for (const Comparison &c : rep.results.comparisons)
        if (c.kind == Kind::Speedup)
            (c.untested    ? untested
             : c.disturbed ? disturbed
             : c.different ? (c.r.ratio > 1 ? faster : slower)
                           : same)
                .push_back(&c);
    // Joins row names and their figures the same way projectedCpusText joins counts.
    auto names = [&](const std::vector<const Comparison *> &list) {
        std::string t;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Comparison &c = *list[i];
            t += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + htmlText(rowName(rep, rep.rows[c.row])) +
                 " " + ratioWithInterval(c);
        }
        return t;
    };
    if (!faster.empty())
        s += "<li>Quicker than their serial program: " + names(faster) + ".</li>\n";
    if (!slower.empty())
        s += "<li>Slower than their serial program: " + names(slower) + ".</li>\n";
    if (!same.empty())
        s += "<li>No difference from their serial program shown once every comparison of the report is taken "
             "into account: " + names(same) + ".</li>\n";
    if (!untested.empty())
        s += "<li>Untested against their serial program (fewer than two paired rounds, no interval): " +
             names(untested) + ".</li>\n";
    if (!disturbed.empty())
        s += "<li>Disturbed: most of the rounds against their serial program ran while other processes took the "
             "CPUs, so the figure is the machine's load rather than the program's: " + names(disturbed) + ".</li>\n";
    // Each Layer comparison gets a line of its own in one of three wordings: different, by
    // direction; significant alone but not once Holm's correction is applied; or no difference.
    for (const Comparison &c : rep.results.comparisons) {
        const Row &a = rep.rows[c.row];
        if (c.kind == Kind::Layer)
            s += "<li>" + htmlText(a.entry->row) + fmt::format(" on {} CPU{}: ", a.cpus, a.cpus == 1 ? "" : "s") +
                 (c.different ? (c.r.ratio > 1 ? "quicker than its pthread twin, " : "slower than its pthread twin, ")
                              : c.r.significant ? "a difference from its pthread twin that does not hold once every "
                                                  "comparison of the report is taken into account, "
                                                : "no difference from its pthread twin shown, ") +
                 ratioWithInterval(c) + ".</li>\n";
    }
    std::vector<std::string> scale, flat;
    for (const Comparison &c : rep.results.comparisons) {
        if (c.kind != Kind::Scaling)
            continue;
        // The sentence runs from the against row's CPU count to this row's; a missing efficiency
        // shows as 0%.
        const Row &a = rep.rows[c.row], &b = rep.rows[c.against];
        std::string t = htmlText(a.entry->row) + " " + ratioWithInterval(c) +
                        fig(fmt::format(" from {} to {} CPUs, efficiency {:.0f}%", b.cpus, a.cpus,
                                        100 * c.efficiency.value_or(0)));
        if (c.disturbed)
            t += c.disturbedRounds > 0 ? fmt::format(" (disturbed: {} of {} rounds ran on a busy machine)",
                                                     c.disturbedRounds, c.r.pairs)
                                       : " (disturbed: more than its CPUs can give)";
        else if (c.untested)
            t += " (untested: one paired round)";
        else if (c.roundsLeftOut > 0)
            t += fmt::format(" ({} busy round(s) left out)", c.roundsLeftOut);
        (c.different && c.r.ratio > kScalesAbove ? scale : flat).push_back(t);
    }
    auto list = [](const std::vector<std::string> &v) {
        std::string t;
        for (std::size_t i = 0; i < v.size(); ++i)
            t += (i == 0 ? "" : "; ") + v[i];
        return t;
    };
    if (!scale.empty())
        s += "<li>Scale with more CPUs: " + list(scale) + ".</li>\n";
    if (!flat.empty())
        s += "<li>Do not scale, or not shown to: " + list(flat) + ".</li>\n";
    // Any alarming row turns the closing line into a red heading over a nested list of the failed
    // rows; with none, a green line says every checkable result was right.
    int bad = 0;
    std::string why;
    for (const Row &u : rep.rows)
        if (alarming(u.status)) {
            ++bad;
            why += "<li>" + htmlText(rowName(rep, u, rep.settings.scan)) + " " + htmlText(nameOf(u.status)) +
                   (u.detail.empty() ? "" : ": " + htmlText(u.detail)) + "</li>\n";
        }
    s += bad ? fmt::format("<li class=\"bad\">{} row(s) failed:</li>\n<ul>\n", bad) + why + "</ul>\n"
             : "<li class=\"ok\">Every result that can be checked was right.</li>\n";
    s += "<li>" + htmlText(rep.results.resolved) + "</li>\n";
    return s + "</ul>\n";
}

std::string fullTable(const Report &rep)
{
    // Header, cells, alignment and status column all come from tableCells. c.rows[r] is read
    // alongside rep.rows[r], so the two must hold the same rows in the same order.
    Cells c = tableCells(rep);
    std::string s = "<table>\n<tr>";
    for (const std::string &h : c.header)
        s += "<th>" + htmlText(h) + "</th>";
    s += "<th>checked</th></tr>\n";
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        const std::vector<std::string> &row = c.rows[r];
        s += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string cls = c.right[i] ? " class=\"r\"" : "";
            // For an alarming row the status cell's red class replaces its right alignment.
            if (i == c.statusColumn && alarming(rep.rows[r].status))
                cls = " class=\"bad\"";
            s += "<td" + cls + ">" + htmlText(row[i]) + "</td>";
        }
        // How much of its output was checked, and the first wrong run.
        s += "<td>" + htmlText(verifiedText(rep.rows[r])) + "</td></tr>\n";
        // Why it failed, beside the row, as the terminal's notes say it.
        const Row &u = rep.rows[r];
        if (alarming(u.status) && !u.detail.empty())
            s += fmt::format("<tr class=\"detail\"><td></td><td colspan=\"{}\" class=\"bad\">", row.size()) +
                 htmlText(u.detail) + "</td></tr>\n";
    }
    return "<div class=\"scroll\">" + s + "</table></div>\n";
}

std::string comparisonsTable(const Report &rep)
{
    std::string s = "<table>\n<tr><th>kind</th><th>row</th><th>against</th><th>ratio</th><th>95% interval</th>"
                    "<th>half-width</th><th>resolved</th><th>rounds</th><th>verdict</th></tr>\n";
    for (const Comparison &c : rep.results.comparisons) {
        // The half-width is shown as a percentage, 0.034 giving ±3.4%, and as "-" when there is no
        // interval.
        std::optional<double> half = c.r.halfWidth();
        s += "<tr><td>" + htmlText(nameOf(c.kind)) + "</td><td>" + htmlText(rowName(rep, rep.rows[c.row], rep.settings.scan)) +
             "</td><td>" + htmlText(rowName(rep, rep.rows[c.against], rep.settings.scan)) + "</td><td class=\"r\">" +
             htmlText(verdictText(c)) + "</td><td>" + htmlText(intervalText(c.r)) + "</td><td class=\"r\">" +
             (half ? fmt::format("±{:.1f}%", 100 * *half) : "-") + "</td><td>" + (c.resolved ? "yes" : "no") +
             "</td><td class=\"r\">" + std::to_string(c.r.pairs) + "</td><td>" + nameOf(verdictOf(c)) +
             (c.roundsLeftOut ? fmt::format(" ({} busy round(s) left out)", c.roundsLeftOut) : std::string()) +
             "</td></tr>\n";
    }
    return "<div class=\"scroll\">" + s + "</table></div>\n";
}

// A line a comparison: what makes its two rows differ.
std::string contrastList(const Report &rep)
{
    std::vector<std::string> lines = contrastLines(rep);
    // With no lines nothing is written, not even the heading.
    if (lines.empty())
        return "";
    std::string s = "<p>What makes the two rows differ (work and scaling; the measured figures apart beyond their "
                    "noise):</p>\n<ul class=\"found\">\n";
    for (const std::string &l : lines)
        s += "<li>" + htmlText(l) + ".</li>\n";
    return s + "</ul>\n";
}

std::string howMade(const Report &rep)
{
    // The machine's key and value pairs come first, then each build's binary with its info joined
    // as "k=v; k=v".
    std::string s = "<table>\n";
    auto row = [&](const std::string &k, const std::string &v) {
        s += "<tr><th>" + htmlText(k) + "</th><td>" + htmlText(v) + "</td></tr>\n";
    };
    for (const auto &kv : rep.settings.machine)
        row(kv.first, kv.second);
    for (const Build &b : rep.settings.builds) {
        std::string info;
        for (const auto &kv : b.info)
            info += (info.empty() ? "" : "; ") + kv.first + "=" + kv.second;
        row("build " + b.label, b.bin + (info.empty() ? "" : " (" + info + ")"));
    }
    // A positive runs value means a forced round count. Otherwise the row shows the budget, the
    // precision as a percentage (0.05 gives ±5%), the minimum rounds and the rounds actually run.
    row("settings", rep.settings.runs > 0 ? fmt::format("{} rounds forced", rep.settings.runs)
                                 : fmt::format("budget {:g} s, precision ±{:g}%, at least {} rounds; {} rounds run",
                                               rep.settings.budgetSeconds, 100 * rep.settings.precision, rep.settings.minRounds, rep.state.roundsRun));
    row("started", rep.settings.started);
    s += "</table>\n";
    if (rep.results.busy)
        s += "<p class=\"warn\">The machine was busy: " + htmlText(rep.results.busyWhy) +
             ". Differences may be noise.</p>\n";
    s += "<p>The command that repeats this run:</p>\n<pre>" + htmlText(rep.settings.command) + "</pre>\n";
    return s;
}

} // namespace

// The sections always come in the same order. The comparisons section appears only when there are
// comparisons, and its scaling part only when scalingPanels gives something. The explanation
// section appears only when workerShares gives something.
std::string formatHtml(const Report &rep)
{
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>prime-compare report</title>\n<style>" +
                    std::string(kStyle) + "</style>\n</head>\n<body>\n";
    h += "<h1>prime-compare report</h1>\n<p class=\"sub\">" + htmlText(rep.settings.started) + " · ";
    // Only the processor and os entries of the machine details go into the subtitle.
    for (const auto &kv : rep.settings.machine)
        if (kv.first == "processor" || kv.first == "os")
            h += htmlText(kv.second) + " · ";
    h += fmt::format("{} CPU{} allowed</p>\n", rep.settings.cores, rep.settings.cores == 1 ? "" : "s");
    if (rep.results.busy)
        h += "<p class=\"warn\">The machine was busy while this ran: " + htmlText(rep.results.busyWhy) +
             ". Differences may be noise.</p>\n";
    if (rep.state.stopSignal)
        h += "<p class=\"warn\">The run was stopped before its end: the figures are of what ran.</p>\n";
    h += "<h2>What this run found</h2>\n" + conclusions(rep);
    h += "<p>A ratio above 1 means the row is quicker than what it is set against; the brackets hold its 95% "
         "interval. “≈” marks no difference shown once every comparison of the report is taken into account "
         "(Holm).</p>\n";
    if (!rep.results.comparisons.empty()) {
        h += "<h2>The comparisons</h2>\n";
        for (Kind k : {Kind::Speedup, Kind::Layer, Kind::Scaling, Kind::Build})
            h += forest(rep, k);
        h += contrastList(rep);
        std::string panels = scalingPanels(rep);
        if (!panels.empty())
            h += "<h2>Speed-up against CPUs</h2>\n<p>Measured on this machine (marks, with their 95% intervals) and "
                 "<span class=\"proj\">projected beyond it (the dashed purple line and its band: a projection, not a "
                 "measurement)</span>. The dotted grey line is the ideal; the yellow line the number of workers the "
                 "program starts and the dashed red-purple line its split bound, which no number of CPUs can "
                 "pass.</p>\n" + panels;
    }
    std::string shares = workerShares(rep);
    if (!shares.empty())
        h += "<h2>Why, and how far</h2>\n<p>From one traced run of each threaded program pinned to one CPU, where "
             "each worker's CPU time is the work it was given: how evenly the work is split, how long the lock was "
             "held, what the main thread did alone. The projections to " + projectedCpusText() + " CPUs take the "
             "smallest of the worker count, the split bound and Amdahl's law with the measured serial "
             "fraction.</p>\n" + shares;
    h += "<h2>Times, and their spread</h2>\n" + spreads(rep);
    h += "<h2>The full table</h2>\n" + fullTable(rep) + "<h3>Every comparison</h3>\n" + comparisonsTable(rep);
    h += "<h2>How this run was made</h2>\n" + howMade(rep);
    return h + "</body>\n</html>\n";
}

} // namespace pc
