// Text helpers every output shares: the one byte escaper, the one column
// aligner (by display width, so that "≈" or a CJK label pads right), and
// the number formats of the tables.
#ifndef PRIME_COMPARE_TEXT_H
#define PRIME_COMPARE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

enum class Escape {
    Ascii, // messages: anything but printable ASCII as \xHH, line ends as \n, \r
    Utf8,  // reports: valid UTF-8 kept as it is, every other byte as \xHH
};

// Bytes made safe to show; Ascii cuts after limit characters with "...".
std::string escapeBytes(const std::string &s, Escape how, std::size_t limit = std::string::npos);

// Bytes made printable for messages, at most limit characters.
inline std::string printable(const std::string &s, std::size_t limit = 80)
{
    return escapeBytes(s, Escape::Ascii, limit);
}

// Columns a text takes in a terminal: one a character, two for East Asian
// wide ones.
std::size_t displayWidth(const std::string &s);

// Rows of cells, padded to their column's widest cell and joined by sep;
// right[i] aligns column i to the right. Trailing blanks are dropped.
std::vector<std::string> alignColumns(const std::vector<std::vector<std::string>> &rows,
                                      const std::vector<bool> &right, const std::string &sep = "  ");

// The words as a shell would take them back: each quoted where it needs it.
std::string shellCommand(int argc, char **argv);

// 1e5, 2.5e6 and the like read better in a table than 100000, 2500000.
std::string boundText(int64_t n);
// Milliseconds with about three significant digits.
std::string msText(double v);

} // namespace pc

#endif
