// Small SVG pictures for the report page, drawn here rather than by
// gnuplot, so that the page needs nothing but a browser and every text on
// it is escaped in one place.
#ifndef PRIME_COMPARE_SVG_H
#define PRIME_COMPARE_SVG_H

#include <cstddef>
#include <string>
#include <vector>

namespace pc {

// Text made safe inside HTML or SVG: & < > " ' as entities, control bytes
// and bytes that are not UTF-8 shown as \n, \xHH and the like.
std::string htmlText(const std::string &s);

// A colour-blind-safe palette (Paul Tol's bright), one a program.
const char *paletteColour(std::size_t i);

// One SVG picture, built up element by element.
class Svg {
public:
    Svg(int width, int height, const std::string &title);
    void line(double x1, double y1, double x2, double y2, const std::string &style);
    void rect(double x, double y, double w, double h, const std::string &style);
    void circle(double cx, double cy, double r, const std::string &style);
    void polygon(const std::vector<std::pair<double, double>> &points, const std::string &style);
    void polyline(const std::vector<std::pair<double, double>> &points, const std::string &style);
    // anchor: start, middle or end
    void text(double x, double y, const std::string &text, const std::string &anchor = "start",
              const std::string &style = "");
    // A text shortened to columns, its whole on hover (an SVG <title>).
    void label(double x, double y, const std::string &text, std::size_t columns, const std::string &anchor = "start",
               const std::string &style = "");
    // A mark at a point: one shape a program, so that colour is not all.
    void marker(std::size_t kind, double x, double y, const std::string &colour);
    std::string str() const;

private:
    int width_, height_;
    std::string title_, body_;
};

// Tick values for an axis from lo to hi: about count round numbers.
std::vector<double> niceTicks(double lo, double hi, int count);

} // namespace pc

#endif
