// The report as Markdown: the terminal's table and comparisons, with the
// notes, for a README or an issue.
#include "names.h"
#include "report/export.h"
#include "report/text.h"

#include <fmt/format.h>

namespace pc {

namespace {

// Markdown text: every byte shown, and "<", ">" and "&" as entities, so
// that a renderer that passes HTML through gets no markup from outside.
std::string mdText(const std::string &s)
{
    std::string r;
    for (char ch : shownLines(s))
        r += ch == '<' ? std::string("&lt;") : ch == '>' ? std::string("&gt;") : ch == '&' ? std::string("&amp;")
                                                                                           : std::string(1, ch);
    return r;
}

// A Markdown cell: one line, and a "|" would end it.
std::string mdCell(const std::string &s)
{
    std::string r;
    for (char ch : shownText(s))
        r += ch == '|' ? std::string("\\|") : std::string(1, ch);
    return r;
}

} // namespace

std::string formatMarkdown(const Report &report)
{
    Report rep = shownReport(report);
    Cells c = tableCells(rep);
    std::string out = busyLine(rep, "**The machine was busy:** ", ". Differences may be noise.\n\n");
    auto line = [](const std::vector<std::string> &cellsOfRow) {
        std::string s = "|";
        for (const std::string &cell : cellsOfRow)
            s += " " + mdCell(cell) + " |";
        return s + "\n";
    };
    out += line(c.header) + "|";
    for (bool r : c.right)
        out += r ? "---:|" : "---|";
    out += "\n";
    for (const auto &row : c.rows)
        out += line(row);
    out += std::string("\n") + kTableLegend;
    if (!rep.results.comparisons.empty()) {
        out += "\n" + line({"comparison", "row", "against", "ratio", "95% interval", "basis"}) +
               "|---|---|---|---:|---|---|\n";
        // (the half-width and whether it met the target follow the table)
        for (const Comparison &cmp : rep.results.comparisons)
            out += line({nameOf(cmp.kind), rowName(rep, rep.rows[cmp.row], rep.settings.scan),
                         rowName(rep, rep.rows[cmp.against], rep.settings.scan), verdictText(cmp), intervalText(cmp.r),
                         std::string(cmp.byWall ? "wall" : "reported") +
                             (cmp.efficiency ? fmt::format(", efficiency {:.0f}%", 100 * *cmp.efficiency) : "")});
    }
    if (!rep.results.comparisons.empty())
        out += "\n" + shownText(rep.results.resolved) + "\n";
    std::string n = notes(rep, "- ");
    if (!n.empty())
        out += "\n" + n;
    for (const auto &kv : rep.settings.machine)
        if (kv.first == "processor" || kv.first == "cores" || kv.first == "os")
            out += (kv.first == "processor" ? "\nMachine: " : ", ") + kv.second;
    // Every line escaped as it is written: none that any renderer adds can
    // carry markup or a control byte.
    return mdText(out + "\n");
}

} // namespace pc
