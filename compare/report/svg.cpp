/*
 * Builds the report page's pictures as SVG text. An Svg adds each drawn element to its body as one
 * line of markup, with coordinates rounded to one decimal, and str wraps that body in the svg
 * element with its size and escaped title. All shown text passes through htmlText, which first
 * escapes unprintable and non-UTF-8 bytes and then turns the five markup characters into entities.
 * label falls back on text when nothing was cut, and marker picks one of four shapes by its kind.
 * niceTicks, outside the class, picks round values for an axis.
 */
#include "report/svg.h"
#include "report/text.h"

#include <fmt/format.h>

#include <cmath>

namespace pc {

// Bytes are escaped before entities, and the backslash forms that step adds contain none of & < >
// " ', so the entity pass leaves them as they are.
std::string htmlText(const std::string &s)
{
    std::string r;
    for (char c : escapeBytes(s, Escape::Shown)) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&#39;"; break;
        default: r += c;
        }
    }
    return r;
}

// Indexes modulo 8, so any index is valid and the ninth program gets the first colour again.
const char *paletteColour(std::size_t i)
{
    static const char *const colours[] = {"#4477AA", "#EE6677", "#228833", "#CCBB44", "#66CCEE", "#AA3377",
                                          "#BBBBBB", "#000000"};
    return colours[i % 8];
}

Svg::Svg(int width, int height, const std::string &title) : width_(width), height_(height), title_(title) {}

void Svg::line(double x1, double y1, double x2, double y2, const std::string &style)
{
    body_ += fmt::format("<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" style=\"{}\"/>\n", x1, y1, x2,
                         y2, style);
}

void Svg::rect(double x, double y, double w, double h, const std::string &style)
{
    // Negative widths and heights are clamped to zero, because SVG does not allow a negative size;
    // a bar that ends before it starts draws as nothing.
    body_ += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" style=\"{}\"/>\n", x, y,
                         std::max(0.0, w), std::max(0.0, h), style);
}

void Svg::circle(double cx, double cy, double r, const std::string &style)
{
    body_ += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"{:.1f}\" style=\"{}\"/>\n", cx, cy, r, style);
}

namespace {

std::string pointsText(const std::vector<std::pair<double, double>> &points)
{
    std::string s;
    for (const auto &p : points)
        s += fmt::format("{:.1f},{:.1f} ", p.first, p.second);
    return s;
}

} // namespace

void Svg::polygon(const std::vector<std::pair<double, double>> &points, const std::string &style)
{
    body_ += "<polygon points=\"" + pointsText(points) + "\" style=\"" + style + "\"/>\n";
}

void Svg::polyline(const std::vector<std::pair<double, double>> &points, const std::string &style)
{
    // fill:none comes first, so an open line is not filled as a shape; the caller's style follows
    // it and could still set a fill.
    body_ += "<polyline points=\"" + pointsText(points) + "\" style=\"fill:none;" + style + "\"/>\n";
}

void Svg::text(double x, double y, const std::string &t, const std::string &anchor, const std::string &style)
{
    // The style attribute is left out when empty; the text is escaped, but anchor and style go in
    // as given.
    body_ += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\"{}>{}</text>\n", x, y, anchor,
                         style.empty() ? "" : " style=\"" + style + "\"", htmlText(t));
}

void Svg::label(double x, double y, const std::string &t, std::size_t columns, const std::string &anchor,
                const std::string &style)
{
    // The shown form of t, cut to columns, is compared with the uncut shown form; if they are
    // equal, nothing was cut and a plain text is enough. Otherwise the cut form is drawn, and the
    // full text goes in a <title> child.
    std::string shown = shortened(shownText(t), columns);
    if (shown == shownText(t)) {
        text(x, y, t, anchor, style);
        return;
    }
    body_ += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\"{}><title>{}</title>{}</text>\n", x, y, anchor,
                         style.empty() ? "" : " style=\"" + style + "\"", htmlText(t), htmlText(shown));
}

void Svg::marker(std::size_t kind, double x, double y, const std::string &colour)
{
    std::string style = "fill:" + colour + ";stroke:#222;stroke-width:0.6";
    // kind modulo 4 picks a circle, square, triangle or diamond, each about 9 to 11 units across
    // and centred near (x, y), so the fifth program repeats the first shape.
    switch (kind % 4) {
    case 0: circle(x, y, 4.5, style); break;
    case 1: rect(x - 4, y - 4, 8, 8, style); break;
    case 2: polygon({{x, y - 5.5}, {x + 5, y + 4}, {x - 5, y + 4}}, style); break;
    default: polygon({{x, y - 5.5}, {x + 5.5, y}, {x, y + 5.5}, {x - 5.5, y}}, style); break;
    }
}

std::string Svg::str() const
{
    // The viewBox matches width and height, so one unit is one pixel at natural size; the title is
    // escaped here, and the body was escaped element by element.
    return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" width=\"{}\" height=\"{}\" "
                       "role=\"img\" font-family=\"sans-serif\" font-size=\"12\">\n<title>{}</title>\n{}</svg>\n",
                       width_, height_, width_, height_, htmlText(title_), body_);
}

std::vector<double> niceTicks(double lo, double hi, int count)
{
    std::vector<double> ticks;
    // The negated comparison also catches NaN bounds; an empty, reversed or NaN range, or a count
    // below one, gives no ticks.
    if (!(hi > lo) || count < 1)
        return ticks;
    // Example: lo 0, hi 7, count 5 gives raw 1.4 and mag 1; the first multiple of mag at or above
    // 1.4 is 2, so the ticks are 0, 2, 4 and 6.
    double raw = (hi - lo) / count;
    double mag = std::pow(10, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    // Starts at the first multiple of step at or above lo. The small tolerance on hi keeps a last
    // tick that accumulated rounding pushes just past hi, and a value within that tolerance of
    // zero is stored as exactly 0.
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
    return ticks;
}

} // namespace pc
