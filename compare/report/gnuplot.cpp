// The charts, drawn by gnuplot: per family the median time of each row on a
// linear axis with min-max whiskers; with several CPU counts the speed-up
// against CPUs; with --scan the time and the speed-up against N.
#include "run/child.h"
#include "names.h"
#include "report/export.h"
#include "report/files.h"
#include "report/svg.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <sys/stat.h>

namespace pc {

namespace {

// Wraps s in single quotes for a gnuplot script and doubles each quote inside it, the only escape
// such a string has; it's becomes 'it''s'.
std::string quoted(const std::string &s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

// gnuplot's ytics as a list of labels, one at each row's place. Names
// reach gnuplot only inside quoted() (a single-quoted string, where nothing
// but '' is special), never in a data file, and the terminals are
// noenhanced: a double quote, "<b>" or "^" is drawn as given.
std::string ticsOf(const std::vector<std::string> &labels)
{
    std::string s;
    // Each label is paired with its position i, which matches the y value written as column 1 of
    // the data files; labels {x, y} give set ytics ('x' 0, 'y' 1).
    for (std::size_t i = 0; i < labels.size(); ++i)
        s += (i ? ", " : "") + quoted(labels[i]) + " " + std::to_string(i);
    return "set ytics (" + s + ")\n";
}

// Width and height are in pixels for both terminals, and noenhanced keeps gnuplot from reading
// markup in labels; PNG goes through pngcairo with a font one point smaller than SVG's.
std::string terminal(bool png, int width, int height)
{
    return png ? fmt::format("set terminal pngcairo noenhanced background rgb 'white' size {},{} font 'sans,10'\n",
                             width, height)
               : fmt::format("set terminal svg noenhanced background rgb 'white' size {},{} font 'sans,11'\n", width,
                             height);
}

// A file beside the chart: run.svg gives run-scaling.svg.
std::string sibling(const std::string &file, const std::string &suffix)
{
    // The suffix goes before the last dot, so a.b.svg with "scaling" gives a.b-scaling.svg.
    std::size_t dot = file.rfind('.');
    return file.substr(0, dot) + "-" + suffix + file.substr(dot);
}

// Bound to gnuplot line types 1 to 6 at the end of families(); the colour column of each family
// data file picks one of them by number.
const char *const kColours[] = {"#4477aa", "#99bbdd", "#ee6677", "#228833", "#ccbb44", "#aa3377"};

// A chart ready for gnuplot; an empty script means nothing could be plotted, and drawCharts treats
// that as no chart.
struct Drawing {
    std::string script;
    std::string file, title; // where it goes, and its title
    std::string drawn;       // where gnuplot draws it, in the scratch folder
};

// Charts are drawn in the scratch folder and only put in place whole.
std::string drawnPath(const std::string &dir, const std::string &file)
{
    // The static counter gives each drawing in the process its own scratch name, chart1.svg,
    // chart2.png and so on. The last four characters of the target name are kept, so gnuplot
    // writes the same extension as the file asked for.
    static int k = 0;
    return fmt::format("{}/chart{}{}", dir, ++k, file.substr(file.size() - 4));
}

// Stacks one multiplot panel per family in allFamilies() order. It takes only rows that were
// measured and have at least one wall sample, and writes one data file per panel.
Drawing families(const Report &rep, const std::string &file, const std::string &dir, bool png)
{
    // One panel a family, stacked, each as tall as its rows need.
    std::vector<std::pair<Family, std::vector<const Row *>>> panels;
    // The widest label in characters, starting at 10; a row charted by wall time gets 7 more for
    // the " (wall)" added later.
    std::size_t longest = 10;
    for (Family f : allFamilies()) {
        std::vector<const Row *> rows;
        for (const Row &u : rep.rows)
            if (u.entry->family == f && measured(u) && rep.figures(u).wall.n > 0) {
                rows.push_back(&u);
                longest = std::max(longest, displayWidth(shownText(rowName(rep, u))) + (rep.figures(u).byWall ? 7 : 0));
            }
        if (!rows.empty())
            panels.push_back({f, rows});
    }
    Drawing d;
    d.file = file;
    d.drawn = drawnPath(dir, file);
    d.title = "prime-compare: median time of each program";
    // With no panels the script stays empty, which drawCharts reports as nothing to chart in the
    // main file.
    if (panels.empty())
        return d;
    // The height is 50 px for the title plus, per panel, 110 px and 26 px a row: families of 3 and
    // 5 rows give 50 + 188 + 240 = 478. The width grows 8 px per label character over 560 px,
    // never below 900.
    const int rowPx = 26, panelPx = 110, topPx = 50;
    int height = topPx;
    for (const auto &p : panels)
        height += panelPx + rowPx * static_cast<int>(p.second.size());
    int width = std::max(900, static_cast<int>(longest) * 8 + 560);
    std::ostringstream gp;
    gp << terminal(png, width, height) << "set output " << quoted(d.drawn) << "\n";
    gp << "set multiplot title " << quoted(d.title + " (bars: median; whiskers: fastest to slowest run)") << "\n";
    gp << "set style fill solid 0.75 border -1\nset grid xtics\nset key off\n";
    gp << "set lmargin " << longest + 2 << "\nset rmargin 12\n";
    // top is the upper edge of the next panel in screen fractions, starting below the title band.
    // Each panel's h is its pixel share of the whole, and top drops by h after each panel, so the
    // panels tile without overlapping.
    double top = 1.0 - static_cast<double>(topPx) / height;
    bool builds = rep.settings.builds.size() > 1;
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const auto &rows = panels[k].second;
        double h = static_cast<double>(panelPx + rowPx * static_cast<int>(rows.size())) / height;
        // One data file per panel, numbered by panel index in the scratch folder; its columns are
        // position, median, min, max and colour index.
        std::string data = fmt::format("{}/family{}.dat", dir, k);
        std::ofstream out(data);
        // A program's own fixed bound counts too: a title's N must hold for
        // every row under it.
        std::set<int64_t> bounds;
        for (const Row *u : rows)
            bounds.insert(u->n);
        double most = 0;
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row &u = *rows[i];
            const RowFigures &fig = rep.figures(u);
            // A byWall row is charted by its wall figures, any other by its own; most keeps the
            // largest max to size the x axis.
            const Describe &s = fig.byWall ? fig.wall : fig.own;
            most = std::max(most, s.max);
            // Several bounds in one family: each row says its own.
            std::string name = shownText(rowName(rep, u, bounds.size() > 1) + (fig.byWall ? " (wall)" : ""));
            // Colour by build, or by CPU count where there is one build.
            int colour = builds ? (u.build == 0 ? 1 : u.build % 4 + 2) : u.cpus == rep.settings.cores ? 1 : 2;
            out << fmt::format("{} {} {} {} {}\n", i, s.median, s.min, s.max, colour);
            labels.push_back(name);
        }
        out.close();
        std::string title = familyName(panels[k].first);
        if (bounds.size() == 1)
            title += ", N = " + std::to_string(*bounds.begin());
        // Places this panel in screen fractions, from top - h up to top.
        gp << fmt::format("set origin 0,{:.4f}\nset size 1,{:.4f}\n", top - h, h);
        gp << "set title " << quoted(title) << "\n";
        gp << "set xlabel 'milliseconds (linear)'\n";
        // Leaves 15% past the slowest run for the value labels; if every figure is zero the axis
        // falls back to [0:1].
        gp << fmt::format("set xrange [0:{:.6g}]\n", most * 1.15 > 0 ? most * 1.15 : 1);
        // The reversed range from rows - 0.4 down to -0.6 puts row 0 at the top, with a little
        // room above the first row and below the last.
        gp << fmt::format("set yrange [{}:-0.6] reverse\n", static_cast<double>(rows.size()) - 0.4);
        gp << "set ytics scale 0\n" << ticsOf(labels);
        // Three plots read one file. boxxyerror draws a bar from 0 to the median (centre median/2,
        // half-width median/2, half-height 0.35), coloured by column 5. xerrorbars adds the
        // min-to-max whisker, and labels prints the median past the max: whole numbers from 100 ms
        // up, three significant digits below.
        gp << "plot " << quoted(data)
           << " using ($2/2):1:($2/2):(0.35):5 with boxxyerror lc variable, \\\n"
           << "  '' using 2:1:3:4 with xerrorbars lc rgb 'black' pt 0, \\\n"
           << "  '' using 4:1:($2 >= 100 ? sprintf('%.0f', $2) : sprintf('%.3g', $2)) with labels left offset 1,0 "
              "tc rgb 'black'\n";
        top -= h;
    }
    gp << "unset multiplot\n";
    std::string colours;
    for (std::size_t c = 0; c < 6; ++c)
        colours += fmt::format("set linetype {} lc rgb '{}'\n", c + 1, kColours[c]);
    // The line-type colours go ahead of the terminal and plots, so the colour numbers in column 5
    // resolve to the palette.
    d.script = colours + gp.str();
    return d;
}

// The comparisons as a forest plot: a row each, a point at the ratio, a
// bar over its 95% interval, a line at 1 on a log axis; filled where the
// comparison met the precision target, hollow where it did not.
Drawing forestPlot(const Report &rep, const std::string &file, const std::string &dir, bool png)
{
    // Writes one data line per comparison: index, ratio, low, high, and 1 or 0 for resolved.
    Drawing d;
    d.file = file;
    d.drawn = drawnPath(dir, file);
    d.title = "prime-compare: every comparison, with its 95% interval";
    if (rep.results.comparisons.empty())
        return d;
    std::string data = dir + "/forest.dat";
    std::ofstream out(data);
    double lo = 1, hi = 1;
    std::size_t longest = 20;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < rep.results.comparisons.size(); ++i) {
        const Comparison &c = rep.results.comparisons[i];
        // A missing bound falls back to the ratio, which draws a point with no bar. lo and hi
        // start at 1, so the reference line at 1 always lies in range.
        double low = c.r.low.value_or(c.r.ratio), high = c.r.high.value_or(c.r.ratio);
        lo = std::min({lo, low, c.r.ratio});
        hi = std::max({hi, high, c.r.ratio});
        std::string label = shownText(std::string(nameOf(c.kind)) + "  " + rowName(rep, rep.rows[c.row], rep.settings.scan) +
                                      "  vs " + rowName(rep, rep.rows[c.against], rep.settings.scan));
        longest = std::max(longest, displayWidth(label));
        out << fmt::format("{} {:.6g} {:.6g} {:.6g} {}\n", i, c.r.ratio, low, high, c.resolved ? 1 : 0);
        labels.push_back(label);
    }
    out.close();
    int rows = static_cast<int>(rep.results.comparisons.size());
    std::ostringstream gp;
    // The width is 7 px per label character plus 600; the height is 150 px plus 22 px per
    // comparison.
    gp << terminal(png, static_cast<int>(longest) * 7 + 600, 150 + 22 * rows) << "set output " << quoted(d.drawn)
       << "\n";
    gp << "set title " << quoted(d.title) << "\nset logscale x\nset grid xtics\n";
    // Pads 8% beyond the extremes on the log axis: lo 0.5 and hi 3 give [0.463:3.24].
    gp << fmt::format("set xrange [{:.4g}:{:.4g}]\nset yrange [{}:-0.6] reverse\nset ytics scale 0\n", lo / 1.08,
                      hi * 1.08, rows - 0.4);
    gp << ticsOf(labels);
    gp << "set xlabel 'times as quick (log scale); filled: within the precision target'\n";
    gp << "set lmargin " << longest + 2 << "\nset rmargin 6\nset bmargin 6\nset key outside top center horizontal\n";
    gp << "set xtics ('0.25' 0.25, '0.5' 0.5, '0.67' 0.67, '0.8' 0.8, '0.9' 0.9, '1' 1, '1.1' 1.1, '1.25' 1.25, "
          "'1.5' 1.5, '2' 2, '3' 3, '4' 4, '6' 6, '8' 8)\n";
    gp << "set arrow from 1, graph 0 to 1, graph 1 nohead lc rgb '#333333' lw 1.5\n";
    // Two series split on column 5. 1/0 is gnuplot's undefined value, so each comparison is drawn
    // only in the series its flag selects: filled (pt 7) when resolved, hollow (pt 6) when not.
    gp << "plot " << quoted(data)
       << " using ($5 == 1 ? $2 : 1/0):1:3:4 with xerrorbars pt 7 ps 1.1 lc rgb '#4477aa' lw 2 "
          "title 'within the target', \\\n  '' using ($5 == 0 ? $2 : 1/0):1:3:4 with xerrorbars pt 6 ps 1.1 "
          "lc rgb '#ee6677' lw 2 title 'not yet'\n";
    d.script = gp.str();
    return d;
}

// Groups points into lines keyed by the shown row name, each point being (N, value, low, high).
// The speed-up chart takes Speedup comparisons' ratios and intervals; the time chart takes each
// measured row's wall median, min and max. The map orders lines by name, which fixes both the
// legend order and the data-file numbers.
Drawing scanCharts(const Report &rep, const std::string &file, const std::string &dir, bool png, bool speedup)
{
    Drawing d;
    d.file = file;
    d.drawn = drawnPath(dir, file);
    std::map<std::string, std::vector<std::tuple<int64_t, double, double, double>>> lines;
    if (speedup) {
        d.title = "prime-compare: speed-up over the serial program against N";
        for (const Comparison &c : rep.results.comparisons) {
            if (c.kind != Kind::Speedup)
                continue;
            const Row &u = rep.rows[c.row];
            lines[shownText(rowName(rep, u))].emplace_back(u.n, c.r.ratio, c.r.low.value_or(c.r.ratio),
                                                 c.r.high.value_or(c.r.ratio));
        }
    } else {
        d.title = "prime-compare: median time against N";
        for (const Row &u : rep.rows) {
            const RowFigures &fig = rep.figures(u);
            if (!measured(u) || fig.wall.n == 0)
                continue;
            // Wall time: the one figure every row has at every bound, so
            // that a line never changes its measure half-way.
            lines[shownText(rowName(rep, u))].emplace_back(u.n, fig.wall.median, fig.wall.min, fig.wall.max);
        }
    }
    // With no lines the script stays empty and no chart is drawn.
    if (lines.empty())
        return d;
    std::ostringstream gp;
    gp << terminal(png, 900, 600) << "set output " << quoted(d.drawn) << "\n";
    gp << "set title " << quoted(d.title) << "\nset grid\nset key outside right top\nset logscale x\n";
    gp << "set offsets graph 0.04, graph 0.04, 0, 0\n";
    gp << "set xlabel 'N (log scale)'\n";
    if (speedup) {
        // The speed-up axis runs from 0 to 25% above the largest ratio, and at least to 1.25
        // because top starts at 1, so the dashed no-speed-up line always shows.
        double top = 1;
        for (const auto &kv : lines)
            for (const auto &p : kv.second)
                top = std::max(top, std::get<1>(p));
        gp << fmt::format("set ylabel 'speed-up (serial time / time)'\nset yrange [0:{:.3g}]\n", top * 1.25);
    }
    else
        gp << "set logscale y\nset ylabel 'wall time, ms (log scale; whiskers: fastest to slowest run)'\n";
    gp << "plot ";
    if (speedup)
        gp << "1 title 'no speed-up' lc rgb 'gray' dt 2 lw 2, \\\n  ";
    std::size_t i = 0;
    for (auto &kv : lines) {
        // The "s" and "t" prefixes keep the two scan charts' data files apart in the shared
        // scratch folder: scans0.dat and scant0.dat.
        std::string data = fmt::format("{}/scan{}{}.dat", dir, speedup ? "s" : "t", i);
        std::ofstream out(data);
        // Tuples sort by N first, so yerrorlines joins the points from left to right.
        std::sort(kv.second.begin(), kv.second.end());
        for (const auto &p : kv.second)
            out << std::get<0>(p) << " " << std::get<1>(p) << " " << std::get<2>(p) << " " << std::get<3>(p) << "\n";
        gp << (i ? ", \\\n  " : "") << quoted(data) << " using 1:2:3:4 with yerrorlines lw 2 pt 7 title "
           << quoted(kv.first);
        ++i;
    }
    gp << "\n";
    d.script = gp.str();
    return d;
}

// gnuplot is given a minute; the tests shorten it.
double helperTimeout()
{
    // Unset, unparsable, zero or negative values all give 60 s: "5" gives 5, while "abc" reads as
    // 0 and so gives 60.
    const char *t = std::getenv("PRIME_COMPARE_GNUPLOT_TIMEOUT");
    double v = t ? std::atof(t) : 0;
    return v > 0 ? v : 60;
}

// Draws one chart.
bool draw(const Drawing &d, const std::string &gnuplot, std::string &message)
{
    // The script sits beside the chart it draws; the inner block closes the stream, flushing the
    // script before gnuplot is started on it.
    std::string script = d.drawn + ".gp";
    {
        std::ofstream s(script);
        s << d.script;
        if (!s) {
            message = "cannot write the chart's script in the scratch folder";
            return false;
        }
    }
    // gnuplot's standard output is read and thrown away; only r.err is used, and only when gnuplot
    // fails.
    struct Discard : OutputReader {
        bool take(const char *, std::size_t) override { return true; }
    } discard;
    Launch l;
    l.argv = {gnuplot, script};
    l.timeoutSeconds = helperTimeout();
    l.counters = false;
    l.stoppable = false;
    ChildResult r = runChild(l, discard);
    if (!r.started) {
        message = "cannot start gnuplot: " + r.startError;
        return false;
    }
    if (r.timedOut) {
        message = fmt::format("gnuplot did not finish within {} s and was stopped; {} not drawn", helperTimeout(), d.file);
        return false;
    }
    if (r.exitStatus != 0) {
        // Only the first 400 bytes of gnuplot's error output go into the message.
        std::string err = r.err.substr(0, 400);
        message = "gnuplot failed on " + d.file + ": " + err;
        return false;
    }
    // Reads the drawn chart back whole, in binary mode so PNG bytes pass through unchanged.
    std::ifstream in(d.drawn, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string chart = text.str();
    if (chart.empty()) {
        message = "gnuplot wrote nothing for " + d.file;
        return false;
    }
    // gnuplot names every SVG "Gnuplot": give it the chart's own title.
    std::size_t at = chart.find("<title>Gnuplot</title>");
    if (at != std::string::npos) {
        chart.replace(at, 22, "<title>" + htmlText(d.title) + "</title>");
    }
    std::string why;
    // The chart reaches its real path only here, through writeOutput, after gnuplot has drawn it
    // completely in the scratch folder.
    if (!writeOutput(d.file, chart, why)) {
        message = "cannot write the chart " + d.file + ": " + why;
        return false;
    }
    return true;
}

} // namespace

std::optional<ChartFormat> chartFormat(const std::string &file)
{
    // The last four characters are lowercased, so RUN.SVG gives Svg; a name of four characters or
    // fewer, ".svg" included, gives no format.
    std::string ext = file.size() > 4 ? file.substr(file.size() - 4) : "";
    for (char &ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".svg")
        return ChartFormat::Svg;
    if (ext == ".png")
        return ChartFormat::Png;
    return std::nullopt;
}

std::vector<std::string> chartFiles(const std::string &file, bool scan, bool scaling)
{
    // The same sibling naming as drawCharts: the main file, then a -speedup file for a scan and a
    // -scaling file when scaling is asked for.
    std::vector<std::string> files = {file};
    if (scan)
        files.push_back(sibling(file, "speedup"));
    if (scaling)
        files.push_back(sibling(file, "scaling"));
    return files;
}

bool drawCharts(const Report &rep, const std::string &file, std::string &message)
{
    const std::string &scratch = rep.settings.scratch;
    // Both checks fail before anything is drawn, each with its own message.
    if (scratch.empty()) {
        message = "no scratch folder to draw the charts in; no chart drawn";
        return false;
    }
    std::string gnuplot = findOnPath("gnuplot");
    if (gnuplot.empty()) {
        message = "gnuplot is not installed (Debian package gnuplot-nox); no chart drawn";
        return false;
    }
    // Any name that is not .png is drawn as SVG.
    bool png = chartFormat(file) == ChartFormat::Png;
    const std::string &tempDir = scratch;
    std::vector<Drawing> drawings;
    // A scan draws time against N in the main file and speed-up in its -speedup sibling; otherwise
    // the main file gets the family chart. Several CPU counts add the forest plot in the -scaling
    // sibling.
    if (rep.settings.scan) {
        drawings.push_back(scanCharts(rep, file, tempDir, png, false));
        drawings.push_back(scanCharts(rep, sibling(file, "speedup"), tempDir, png, true));
    } else {
        drawings.push_back(families(rep, file, tempDir, png));
    }
    if (rep.settings.cpus.size() > 1)
        drawings.push_back(forestPlot(rep, sibling(file, "scaling"), tempDir, png));
    bool ok = true;
    std::string problems;
    // An empty script counts as a failure only for the main file; the siblings are skipped
    // silently. Each failure is added to problems after "; " and the loop goes on, so one failed
    // chart does not stop the others.
    for (const Drawing &d : drawings) {
        if (d.script.empty()) {
            if (d.file == file) {
                problems += (problems.empty() ? "" : "; ") + std::string("no measured results to chart in ") + file;
                ok = false;
            }
            continue;
        }
        std::string m;
        if (!draw(d, gnuplot, m)) {
            problems += (problems.empty() ? "" : "; ") + m;
            ok = false;
        }
    }
    message = problems;
    return ok;
}

} // namespace pc
