// The report's outputs, one file each, all rendered from the same analysed
// Report so that the formats never disagree.
#ifndef PRIME_COMPARE_EXPORT_H
#define PRIME_COMPARE_EXPORT_H

#include "model.h"

#include <optional>
#include <string>

namespace pc {

// The table's cells, as the terminal, Markdown and the page show them.
struct Cells {
    std::vector<std::string> header;
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows; // one a row of the report, in its order
    std::size_t statusColumn = 0;               // the row's result
};
Cells tableCells(const Report &report);

// How a comparison reads: "≈ 1.02x" where no difference is shown, "?
// 2.52x" where the measurement was disturbed.
std::string verdictText(const Comparison &c);
std::string intervalText(const Ratio &r);

// The aligned table for the terminal, with the comparisons and notes.
std::string formatTable(const Report &report);
// The widest line of the full table.
int fullTableWidth(const Report &report);
// What a reader needs first, within width columns (at most 100): a verdict
// a line, then a compact table.
std::string formatCompact(const Report &report, int width);
// The same table and comparisons in Markdown.
std::string formatMarkdown(const Report &report);
// Each traced threaded program's why, its figures and its projection
// (marked as one), a few lines each.
std::vector<std::string> whyLines(const Report &report);
std::string projectionText(const Why &why);

// "24 of 26 comparisons within ±5% (half-widths: median ±3.1%, widest
// ±7.4%); not resolved in the budget: ...".
std::string resolvedLine(const Report &report);
// One self-contained HTML page: conclusions in words, then a picture per
// question, the table, and how the run was made.
std::string formatHtml(const Report &report);
// One line per row.
std::string formatCsv(const Report &report);
// Every run's figures, the comparisons, the machine and the settings.
std::string formatJson(const Report &report);

enum class ChartFormat { Svg, Png };
// The format a chart file's name asks for (.svg or .png, in any case).
std::optional<ChartFormat> chartFormat(const std::string &file);
// The files a chart option writes: FILE, and FILE-scaling, FILE-speedup
// beside it, as the report calls for them.
std::vector<std::string> chartFiles(const std::string &file, bool scan, bool scaling);

// Draws the charts with gnuplot in scratch, then puts each in place; false
// with a message when one could not be drawn or written.
bool drawCharts(const Report &report, const std::string &file, const std::string &scratch, std::string &message);

} // namespace pc

#endif
