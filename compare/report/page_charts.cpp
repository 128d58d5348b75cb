// The page's pictures, each answering one question: forest plots of the
// comparisons, speed-up against CPUs, each worker's share of the work, and
// each family's times with their spread.
#include "report/page_charts.h"
#include "analysis/analysis.h"
#include "names.h"
#include "report/export.h"
#include "report/svg.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace pc {

namespace {

// Columns of a row's name beside a plot: a longer one is shortened, its
// whole on hover. 7.5 pixels a column at 12 pixels, with room to spare.
const std::size_t kLabelColumns = 34;

// Columns are capped at kLabelColumns, times 7.5 pixels, plus 20 of margin. Integer division
// truncates: 10 columns give 95 pixels, 11 give 102, and 50 are capped to 34, giving 275.
int labelPixels(std::size_t columns)
{
    return static_cast<int>(std::min(columns, kLabelColumns) * 15 / 2) + 20;
}

} // namespace

// The empty string after the switch covers a value outside the four kinds.
const char *kindTitle(Kind k)
{
    switch (k) {
    case Kind::Speedup: return "Threaded programs against the serial program of the same work";
    case Kind::Layer: return "Each -winapi program against its pthread twin";
    case Kind::Scaling: return "Each threaded program on all CPUs against itself on one";
    case Kind::Build: return "Each build against the first";
    }
    return "";
}

// One forest plot: a row per comparison, a point at the ratio, a bar over
// its interval, a line at 1; resolved ones filled, open ones hollow.
std::string forest(const Report &rep, Kind kind)
{
    // Only comparisons of the asked kind are drawn. With none, neither heading nor plot is
    // emitted.
    std::vector<const Comparison *> list;
    for (const Comparison &c : rep.results.comparisons)
        if (c.kind == kind)
            list.push_back(&c);
    if (list.empty())
        return "";
    // Starting the range at 1 keeps the reference line at 1 always inside the axis. Label width
    // starts at 10 columns as a floor.
    double lo = 1, hi = 1;
    std::size_t label = 10;
    for (const Comparison *c : list) {
        // A ratio with no interval counts by its point alone.
        lo = std::min({lo, c->r.ratio, c->r.low.value_or(c->r.ratio)});
        hi = std::max({hi, c->r.ratio, c->r.high.value_or(c->r.ratio)});
        label = std::max(label, displayWidth(rowName(rep, rep.rows[c->row], rep.settings.scan)));
    }
    // A log axis: a ratio and its inverse lie equally far from 1.
    double l0 = std::log(lo) - 0.08, l1 = std::log(hi) + 0.08;
    // The right margin holds the verdict text, sized like the left labels plus 40 pixels.
    int left = labelPixels(label), plotW = 460, right = 40 + labelPixels(label), rowH = 24, top = 30;
    int height = top + rowH * static_cast<int>(list.size()) + 40;
    Svg svg(left + plotW + right, height, kindTitle(kind));
    // Maps exp(l0) to the left edge and exp(l1) to the right edge, linear in log(v).
    auto x = [&](double v) { return left + (std::log(v) - l0) / (l1 - l0) * plotW; };
    // Only the fixed ticks whose log falls within [l0, l1] are drawn. The one at 1 is darker as
    // the reference.
    for (double t : {0.25, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0}) {
        if (std::log(t) < l0 || std::log(t) > l1)
            continue;
        svg.line(x(t), top - 6, x(t), height - 34, t == 1.0 ? "stroke:#333;stroke-width:1.5" : "stroke:#e3e3e3");
        svg.text(x(t), height - 20, fmt::format("{:g}×", t), "middle", "fill:#555");
    }
    svg.text(left + plotW / 2.0, height - 4, "times as quick as what it is set against (log scale); ring: not yet within the target", "middle", "fill:#555;font-size:11px");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Comparison &c = *list[i];
        double y = top + rowH * (i + 0.5);
        svg.label(left - 8, y + 4, rowName(rep, rep.rows[c.row], rep.settings.scan), kLabelColumns, "end");
        // Grey when disturbed or untested. Otherwise, for a difference: green when ratio > 1, red
        // when below. Blue when no difference was found.
        std::string colour = c.disturbed || c.untested ? "#999999" : c.different ? (c.r.ratio > 1 ? "#228833" : "#EE6677") : "#4477AA";
        // The interval bar is drawn only when the ratio has a lower bound.
        if (c.r.low)
            svg.line(x(*c.r.low), y, x(*c.r.high), y, "stroke:" + colour + ";stroke-width:3");
        svg.circle(x(c.r.ratio), y, 5,
                   c.resolved ? "fill:" + colour + ";stroke:#222" : "fill:white;stroke:" + colour + ";stroke-width:2");
        // A scaling comparison sets a program against itself, so the other side is named by its
        // CPU count instead of its row name.
        std::string against = kind == Kind::Scaling ? fmt::format("vs {} CPU", rep.rows[c.against].cpus)
                                                    : "vs " + rowName(rep, rep.rows[c.against], rep.settings.scan);
        svg.label(left + plotW + 8, y + 4,
                  fmt::format("{}{:.2f}× {}", markOf(verdictOf(c)), c.r.ratio, against),
                  kLabelColumns + 10, "start", "fill:#333;font-size:11px");
    }
    return "<h3>" + htmlText(kindTitle(kind)) + "</h3>\n" + svg.str();
}

// Per family: each row's runs as ticks, the median as a dot, the fastest to
// the slowest run as a bar.
std::string spreads(const Report &rep)
{
    std::string out;
    // Families are drawn in allFamilies' order. Rows count only if measured with at least one wall
    // figure.
    for (Family f : allFamilies()) {
        std::vector<const Row *> rows;
        for (const Row &u : rep.rows)
            if (u.entry->family == f && measured(u) && rep.figures(u).wall.n > 0)
                rows.push_back(&u);
        if (rows.empty())
            continue;
        double most = 0;
        std::size_t label = 10;
        for (const Row *u : rows) {
            // One shared scale per family: the largest max of each row's own basis, wall or
            // reported time.
            most = std::max(most, (rep.figures(*u).byWall ? rep.figures(*u).wall : rep.figures(*u).own).max);
            label = std::max(label, displayWidth(rowName(rep, *u, rep.settings.scan)));
        }
        int left = labelPixels(label), plotW = 520, rowH = 22, top = 10;
        int height = top + rowH * static_cast<int>(rows.size()) + 40;
        Svg svg(left + plotW + 80, height, std::string("Times of the ") + familyName(f));
        // Zero sits at the left edge and most × 1.05 at the right, so the slowest run ends about
        // 5% short of the edge, leaving room for its text.
        auto x = [&](double v) { return left + v / (most * 1.05) * plotW; };
        for (double t : niceTicks(0, most * 1.05, 6)) {
            svg.line(x(t), top, x(t), height - 34, "stroke:#e3e3e3");
            svg.text(x(t), height - 20, fmt::format("{:g}", t), "middle", "fill:#555");
        }
        svg.text(left + plotW / 2.0, height - 4, "milliseconds (each run a tick, the median a dot)", "middle",
                 "fill:#555;font-size:11px");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row &u = *rows[i];
            const RowFigures &fig = rep.figures(u);
            const Describe &d = fig.byWall ? fig.wall : fig.own;
            double y = top + rowH * (i + 0.5);
            // " (wall)" marks rows whose plotted times are wall times, since rows in one family
            // may differ in basis.
            svg.label(left - 8, y + 4, rowName(rep, u, rep.settings.scan) + (fig.byWall ? " (wall)" : ""),
                      kLabelColumns, "end");
            svg.line(x(d.min), y, x(d.max), y, "stroke:#9ab;stroke-width:6;stroke-linecap:round");
            // One tick per run time on the row's basis, over the min-to-max bar.
            for (double v : basisTimes(u, fig.byWall))
                svg.line(x(v), y - 6, x(v), y + 6, "stroke:#345;stroke-width:1");
            svg.circle(x(d.median), y, 4.5, "fill:#EE6677;stroke:#222");
            // The median's value is written just past the bar's right end.
            svg.text(x(d.max) + 8, y + 4, msText(d.median), "start", "fill:#333;font-size:11px");
        }
        out += svg.str();
    }
    return out;
}

namespace {

// One program's picture of speed-up against CPUs; k picks its marker.
std::string scalingPanel(const Report &rep, const std::string &name, const std::vector<const Comparison *> &list,
                         std::size_t k)
{
    // The panel's common base is the against row of the first comparison. Its why supplies the
    // projections and split bound.
    const Row &one = rep.rows[list.front()->against];
    const Entry &e = *one.entry;
    const std::optional<Why> &why = rep.figures(one).why;
    // The CPU axis always spans 1 to 16, whatever this machine has.
    int most = 16;
    double top = 2;
    // The top is at least 2. An interval's high is capped at twice the row's CPUs before the 10%
    // headroom: 4 CPUs with a high of 12 give min(12, 8) × 1.1 = 8.8.
    for (const Comparison *c : list)
        top = std::max(top, std::min(c->r.high.value_or(c->r.ratio), 2.0 * rep.rows[c->row].cpus) * 1.1);
    // Projected highs and the worker count can also raise the top, so their lines stay in view.
    if (why)
        for (const Why::Projection &p : why->projected)
            top = std::max(top, p.high * 1.1);
    if (e.workers > 0)
        top = std::max(top, e.workers * 1.1);
    int W = 340, H = 250, l = 40, r = 14, t = 28, b = 40;
    Svg svg(W, H, "Speed-up of " + name + " against CPUs");
    // CPUs on a log axis: 1, 2, 4, 8, 16 evenly apart.
    auto x = [&](double cpus) { return l + std::log2(cpus) / std::log2(most) * (W - l - r); };
    // A speed-up of 0 sits at the bottom margin and top at the top margin.
    auto y = [&](double s) { return H - b - s / top * (H - t - b); };
    for (double v : niceTicks(0, top, 5)) {
        svg.line(l, y(v), W - r, y(v), "stroke:#eee");
        svg.text(l - 5, y(v) + 4, fmt::format("{:g}", v), "end", "fill:#555;font-size:10px");
    }
    for (int c = 1; c <= most; c *= 2)
        svg.text(x(c), H - b + 14, std::to_string(c), "middle", "fill:#555;font-size:10px");
    svg.text((l + W - r) / 2.0, H - 8, "CPUs (this machine: up to " + std::to_string(rep.settings.cores) + ")", "middle",
             "fill:#555;font-size:11px");
    svg.label(l, 16, name, 34, "start", "font-weight:bold");
    // The ideal, speed-up = CPUs, up to the top of the plot (a curve on
    // the log axis of CPUs).
    std::vector<std::pair<double, double>> idealLine;
    // Steps of ×1.1 in CPUs trace the ideal as a curve. It stops at 16 or at the top, and the
    // exact endpoint min(most, top) is added after.
    for (double c = 1; c <= most && c <= top; c *= 1.1)
        idealLine.push_back({x(c), y(c)});
    double ideal = std::min(static_cast<double>(most), top);
    idealLine.push_back({x(ideal), y(ideal)});
    svg.polyline(idealLine, "stroke:#bbb;stroke-dasharray:2 3");
    svg.text(x(ideal) - 6, y(ideal) + 4, "ideal", "end", "fill:#999;font-size:10px");
    // A horizontal worker-count line, since the speed-up cannot exceed the number of workers.
    if (e.workers > 0) {
        svg.line(l, y(e.workers), W - r, y(e.workers), "stroke:#CCBB44;stroke-width:1.5");
        svg.text(l + 4, y(e.workers) - 3, fmt::format("{} workers", e.workers), "start", "fill:#998800;font-size:10px");
    }
    // The split bound is drawn only when claimed and below the top, so it never lands off the
    // plot.
    if (why && why->splitClaimed && why->splitBound < top) {
        svg.line(l, y(why->splitBound), W - r, y(why->splitBound), "stroke:#AA3377;stroke-dasharray:6 3");
        svg.text(W - r, y(why->splitBound) - 3, fmt::format("split bound {:.2f}x", why->splitBound), "end",
                 "fill:#AA3377;font-size:10px");
    }
    // The projection: from the last measured point on, dashed, with its band.
    const Comparison *last = list.back();
    // The band is a closed polygon. It starts at the last listed comparison's point, runs out
    // along the highs, comes back along the lows in reverse, and closes at the start.
    if (why && !why->projected.empty()) {
        std::vector<std::pair<double, double>> band, mid;
        double c0 = rep.rows[last->row].cpus;
        band.push_back({x(c0), y(last->r.ratio)});
        mid.push_back({x(c0), y(last->r.ratio)});
        for (const Why::Projection &p : why->projected) {
            band.push_back({x(p.cpus), y(p.high)});
            mid.push_back({x(p.cpus), y(p.speedup)});
        }
        for (auto it = why->projected.rbegin(); it != why->projected.rend(); ++it)
            band.push_back({x(it->cpus), y(it->low)});
        band.push_back({x(c0), y(last->r.ratio)});
        svg.polygon(band, "fill:#6a3d9a;fill-opacity:0.12;stroke:none");
        svg.polyline(mid, "stroke:#6a3d9a;stroke-width:2;stroke-dasharray:6 4");
        // The label sits below the lowest end of the final projection, by the right edge.
        svg.text(x(most) - 2, y(why->projected.back().low) + 13, "projected", "end",
                 "fill:#6a3d9a;font-size:10px;font-style:italic");
    }
    // One CPU against itself is a speed-up of 1 by definition, so the base point is placed at (1,
    // 1).
    svg.marker(k, x(1), y(1), paletteColour(k));
    for (const Comparison *c : list) {
        // Interval tops and points are clamped to the top so values beyond it sit on the edge
        // instead of outside the plot.
        double cx = x(rep.rows[c->row].cpus);
        if (c->r.low)
            svg.line(cx, y(*c->r.low), cx, y(std::min(*c->r.high, top)), "stroke:#333;stroke-width:1.5");
        svg.marker(k, cx, y(std::min(c->r.ratio, top)), paletteColour(k));
    }
    return "<div class=\"card\">" + svg.str() + "</div>\n";
}

} // namespace

// Speed-up against CPUs, a small picture per threaded program: measured
// points with their intervals against the ideal line; beyond this machine,
// the projection dashed with its band; the worker count and the split
// bound as the limits no number of CPUs can pass.
std::string scalingPanels(const Report &rep)
{
    // The map groups comparisons by program. order keeps the first-seen order for the panels, and
    // k gives each panel its marker and palette colour.
    std::map<std::string, std::vector<const Comparison *>> byProgram;
    std::vector<std::string> order;
    for (const Comparison &c : rep.results.comparisons)
        if (c.kind == Kind::Scaling) {
            std::string name = rowName(rep, rep.rows[c.against]);
            // Text from " @" on is cut, so rows differing only after it share a panel. A name
            // without " @" stays whole, since find gives npos.
            name = name.substr(0, name.find(" @"));
            if (!byProgram.count(name))
                order.push_back(name);
            byProgram[name].push_back(&c);
        }
    if (byProgram.empty())
        return "";
    std::string out = "<div class=\"grid\">\n";
    std::size_t k = 0;
    for (const std::string &name : order)
        out += scalingPanel(rep, name, byProgram[name], k++);
    return out + "</div>\n";
}

// Per traced threaded program: each worker's share of the work as a bar,
// the even share as a line, and the row's why in words.
std::string workerShares(const Report &rep)
{
    std::string out;
    for (const Row &u : rep.rows) {
        const RowFigures &fig = rep.figures(u);
        // One card per program: the row with a why and a trace whose CPUs equal the why's
        // splitCpus.
        if (!fig.why || !u.trace || u.cpus != fig.why->splitCpus)
            continue;
        const Why &w = *fig.why;
        // The build label is added only when there is more than one build, so single-build names
        // stay short.
        std::string name = u.entry->row + (rep.settings.builds.size() > 1 ? " (" + buildLabel(rep, u) + ")" : "");
        // The program's other rows, each explained by its own traced run.
        std::string others;
        // Other rows of the same entry, build and n (its other CPU counts) each add their own why
        // line when they have one.
        for (const Row &o : rep.rows)
            if (&o != &u && o.entry == u.entry && o.build == u.build && o.n == u.n && rep.figures(o).why)
                others += fmt::format("<p class=\"why\"><b>At {} CPU{}:</b> ", o.cpus, o.cpus == 1 ? "" : "s") +
                          htmlText(rep.figures(o).why->line) + ".</p>";
        double total = 0, most = 0;
        for (double v : w.workerCpuMs) {
            total += v;
            most = std::max(most, v);
        }
        int n = static_cast<int>(w.workerCpuMs.size());
        int W = 300, H = 150, l = 36, b = 28, t = 22;
        Svg svg(W, H, "Each worker's share of the work of " + name);
        // The y-axis reaches the larger of the busiest share and the even share, plus 15%. Four
        // workers at 40, 20, 20 and 20 ms give max(0.4, 0.25) × 1.15 = 0.46.
        double top = std::max(most / total, 1.0 / n) * 1.15;
        // Each worker gets an equal slot, with the bar inset 3 pixels on each side.
        double barW = static_cast<double>(W - l - 10) / n;
        auto y = [&](double v) { return H - b - v / top * (H - t - b); };
        svg.label(l, 14, name, 30, "start", "font-weight:bold");
        for (double v : niceTicks(0, top, 3)) {
            svg.line(l, y(v), W - 8, y(v), "stroke:#eee");
            svg.text(l - 4, y(v) + 4, fmt::format("{:.0f}%", 100 * v), "end", "fill:#555;font-size:10px");
        }
        for (int i = 0; i < n; ++i) {
            double share = w.workerCpuMs[static_cast<std::size_t>(i)] / total;
            svg.rect(l + i * barW + 3, y(share), barW - 6, y(0) - y(share), "fill:#4477AA");
            svg.text(l + (i + 0.5) * barW, H - b + 13, std::to_string(i + 1), "middle", "fill:#555;font-size:10px");
        }
        // The even share, 1/n, is the level every bar would reach if the work were split
        // perfectly.
        svg.line(l, y(1.0 / n), W - 8, y(1.0 / n), "stroke:#EE6677;stroke-dasharray:4 3");
        svg.text(W - 8, y(1.0 / n) - 3, "even share", "end", "fill:#EE6677;font-size:10px");
        svg.text((l + W) / 2.0, H - 2, "worker (in start order)", "middle", "fill:#555;font-size:10px");
        std::string figures = fmt::format("split bound {:.2f}×, busiest {:.2f}× the mean, lock held {:.0f} ms, main "
                                          "thread {:.0f} ms of CPU",
                                          w.splitBound, w.imbalance, w.lockHoldMs, w.mainCpuMs);
        // The Karp-Flatt serial fraction is shown with its bounds only when a fraction was
        // estimated.
        if (w.serialFraction)
            figures += fmt::format(", serial fraction {:.2f} [{:.2f}, {:.2f}] (Karp-Flatt)", *w.serialFraction,
                                   *w.serialLow, *w.serialHigh);
        out += "<div class=\"card\">" + svg.str() +
               fmt::format("<p class=\"why\"><b>Why, at {} CPU{}:</b> ", u.cpus, u.cpus == 1 ? "" : "s") +
               htmlText(w.line) + ".</p>" + others + "<p class=\"why\">" + htmlText(figures) + ".</p><p class=\"why proj\">Projected, not measured: " +
               htmlText(projectionText(w)) + ".</p></div>\n";
    }
    // With no card, nothing is returned, not an empty grid.
    return out.empty() ? "" : "<div class=\"grid\">\n" + out + "</div>\n";
}

} // namespace pc
