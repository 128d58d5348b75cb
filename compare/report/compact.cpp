// The terminal's report where the full table does not fit: the verdicts
// first, then the table's columns that fit; and the last step before any
// terminal, which shows every byte and wraps each line to the width.
#include "names.h"
#include "report/export.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pc {

namespace {

// The compact table's columns, dropped in this order until it fits; the
// program, its build, CPUs and result always stay.
const char *const kDropOrder[] = {"family", "runs", "+-", "N", "wall ms", "time ms"};
// Where the table is too wide, a program name wider than this has a line
// of its own.
const std::size_t kNameApart = 24;

std::size_t widest(const std::vector<std::string> &lines)
{
    std::size_t w = 0;
    for (const std::string &l : lines)
        w = std::max(w, displayWidth(l));
    return w;
}

std::vector<std::string> compactTable(const Report &rep, std::size_t room)
{
    Cells c = tableCells(rep);
    // family, program, (build,) N, cpus, result, time ms, wall ms, +-, runs
    std::vector<std::size_t> cols(rep.settings.builds.size() > 1 ? 10 : 9);
    std::iota(cols.begin(), cols.end(), 0);
    // A program name wider than cap goes on a line of its own, above its
    // row's cells.
    std::size_t cap = std::string::npos, aligned = 0;
    auto lay = [&] {
        std::vector<std::vector<std::string>> rows;
        std::vector<bool> right;
        std::vector<std::size_t> own; // the rows whose name has a line of its own
        for (std::size_t k : cols)
            right.push_back(c.right[k]);
        rows.emplace_back();
        for (std::size_t k : cols)
            rows.back().push_back(c.header[k]);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            rows.emplace_back();
            for (std::size_t k : cols) {
                bool apart = c.header[k] == "program" && displayWidth(c.rows[i][k]) > cap;
                rows.back().push_back(apart ? "" : c.rows[i][k]);
                if (apart)
                    own.push_back(i);
            }
        }
        std::vector<std::string> lines = alignColumns(rows, right, " ");
        aligned = widest(lines);
        for (auto it = own.rbegin(); it != own.rend(); ++it)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*it + 1), c.rows[*it][1]);
        return lines;
    };
    std::vector<std::string> lines = lay();
    if (aligned > room) {
        cap = kNameApart;
        lines = lay();
    }
    for (const char *drop : kDropOrder) {
        if (aligned <= room)
            break;
        auto it = std::find_if(cols.begin(), cols.end(), [&](std::size_t k) { return c.header[k] == drop; });
        if (it != cols.end()) {
            cols.erase(it);
            lines = lay();
        }
    }
    return lines;
}

// A verdict a line where they fit; else the names on one line and every
// figure on the next, so that no width drops a ratio or its interval.
std::vector<std::string> verdictLines(const Report &rep, std::size_t room)
{
    std::vector<std::vector<std::string>> cells;
    for (const Comparison &c : rep.results.comparisons)
        cells.push_back({nameOf(c.kind), shownText(rowName(rep, rep.rows[c.row], rep.settings.scan)),
                         "vs " + shownText(rowName(rep, rep.rows[c.against], rep.settings.scan)), verdictText(c),
                         intervalText(c.r), precisionText(rep, c)});
    std::vector<std::string> lines;
    for (const std::string &l : alignColumns(cells, {false, false, false, true, false, true}, " "))
        lines.push_back("  " + l);
    if (widest(lines) <= room)
        return lines;
    lines.clear();
    for (const auto &c : cells) {
        lines.push_back("  " + c[0] + " " + c[1] + " " + c[2]);
        lines.push_back("      " + c[3] + " " + c[4] + " " + c[5]);
    }
    return lines;
}

} // namespace

std::string formatCompact(const Report &rep, int width)
{
    std::size_t room = static_cast<std::size_t>(std::max(width, 40));
    std::string out = busyLine(rep, "The machine was busy: ", ". Differences may be noise.\n\n");
    if (!rep.results.comparisons.empty()) {
        out += "Verdicts (times as quick, 95% interval, half-width; ≈ no difference shown):\n";
        for (const std::string &l : verdictLines(rep, room))
            out += l + "\n";
        out += shownText(rep.results.resolved) + "\n\n";
    }
    for (const std::string &l : compactTable(rep, room))
        out += l + "\n";
    std::vector<std::string> why = whyLines(rep);
    if (!why.empty()) {
        out += "\nWhy (projections are not measurements):\n";
        for (const std::string &l : why)
            out += "  " + l + "\n";
    }
    std::string n = notes(rep, "  ");
    if (!n.empty())
        out += "\nNotes:\n" + n;
    out += "\nThe full table: prime-compare --wide, or the report page.\n";
    if (rep.state.stopSignal)
        out += fmt::format("\nStopped by {}: {} run(s) not started.\n", strsignal(rep.state.stopSignal), rep.state.notRun);
    return out;
}

std::string formatTerminal(const Report &report, int width)
{
    Report rep = shownReport(report);
    bool wide = rep.settings.wide || width <= 0;
    bool compact = !wide && width < fullTableWidth(rep);
    std::string text = shownLines(compact ? formatCompact(rep, width) : formatTable(rep));
    return wide ? text : wrapText(text, static_cast<std::size_t>(width));
}

} // namespace pc
