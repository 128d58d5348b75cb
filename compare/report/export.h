// The report's outputs, one file each, all rendered from the same analysed
// Report so that the formats never disagree; and the one list of them that
// the options, the path checks and publish all read. A new format is its
// renderer's file, its declaration here and its row in kOutputs.
#ifndef PRIME_COMPARE_EXPORT_H
#define PRIME_COMPARE_EXPORT_H

#include "model.h"

#include <optional>
#include <stdexcept>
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
// What the table's columns mean, below it.
extern const char *const kTableLegend;
// The rows' notes, a line each after bullet: details, missing traces,
// outliers, coarse clocks.
std::string notes(const Report &report, const std::string &bullet);
// The busy sentence between lead and end; "" when the machine was quiet.
std::string busyLine(const Report &report, const char *lead, const char *end);

// How a comparison reads: "≈ 1.02x" where no difference is shown, "?
// 2.52x" where the measurement was disturbed.
std::string verdictText(const Comparison &c);
std::string intervalText(const Ratio &r);

// A copy whose outside names (build labels, folders) show every byte, for
// the renderers of text: a line that any of them makes with rowName stays
// one line.
Report shownReport(const Report &report);

// The aligned table for the terminal, with the comparisons and notes.
std::string formatTable(const Report &report);
// The widest line of the full table.
int fullTableWidth(const Report &report);
// What a reader needs first, within width columns (at least 40): a verdict
// a line, then a compact table with the columns that fit.
std::string formatCompact(const Report &report, int width);
// What the terminal gets: the full table on a pipe (width 0), with --wide or
// where it fits, else the compact one; every line shown and, on a terminal,
// wrapped to its width.
std::string formatTerminal(const Report &report, int width);
// A comparison's half-width, and whether it met the target.
std::string precisionText(const Report &report, const Comparison &c);
// The same table and comparisons in Markdown.
std::string formatMarkdown(const Report &report);
// Each traced threaded program's why, its figures and its projection
// (marked as one), a few lines each.
std::vector<std::string> whyLines(const Report &report);
std::string projectionText(const Why &why);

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

// Draws the charts with gnuplot in the report's scratch folder, then puts
// each in place; false with a message when one could not be drawn or
// written.
bool drawCharts(const Report &report, const std::string &file, std::string &message);

// When publish writes an output: the files first, then the page (which it
// announces), then the record, which holds the exit status they come to.
enum class Stage { File, Page, Record };

struct Output {
    const char *option; // "--json"
    const char *what;   // "JSON", as messages name it
    const char *help;
    Stage stage;
    // The file's text; or, where it is null, draw writes the files itself.
    std::string (*render)(const Report &report);
    bool (*draw)(const Report &report, const std::string &path, std::string &message);
    // The files it writes for path, where they are more than path.
    std::vector<std::string> (*files)(const Settings &settings, const std::string &path);
};

// Every output, in the order the path checks take them.
inline const Output kOutputs[] = {
    {"--json", "JSON", "every run's figures, the comparisons and the machine, as JSON", Stage::Record, formatJson,
     nullptr, nullptr},
    {"--csv", "CSV", "one line per row", Stage::File, formatCsv, nullptr, nullptr},
    {"--markdown", "Markdown", "the table in Markdown", Stage::File, formatMarkdown, nullptr, nullptr},
    {"--html", "HTML", "the report page, one self-contained HTML file (default: prime-compare.html "
                "beside prime-compare in a build, in the current folder once installed)",
     Stage::Page, formatHtml, nullptr, nullptr},
    {"--chart", "chart", "charts, FILE.svg or FILE.png (gnuplot); FILE-scaling and FILE-speedup beside it",
     Stage::File, nullptr, drawCharts,
     [](const Settings &s, const std::string &path) { return chartFiles(path, s.scan, s.cpus.size() > 1); }},
};

// The row of an option of kOutputs.
inline const Output &outputOf(const std::string &option)
{
    for (const Output &out : kOutputs)
        if (option == out.option)
            return out;
    throw std::logic_error("no output " + option);
}

} // namespace pc

#endif
