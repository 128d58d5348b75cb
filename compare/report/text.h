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
    Shown, // outside text on a terminal, page or chart: as Utf8, and control
           // characters (C0, DEL, C1) as \n, \r, \t or \xHH, so that no byte
           // can move the cursor, start a line or switch a terminal's mode
};

// Bytes made safe to show; Ascii cuts after limit characters with "...".
std::string escapeBytes(const std::string &s, Escape how, std::size_t limit = std::string::npos);

// Bytes made printable for messages, at most limit characters.
inline std::string printable(const std::string &s, std::size_t limit = 80)
{
    return escapeBytes(s, Escape::Ascii, limit);
}

// Outside text (a label, a command word, a program's output) as one line
// that shows every byte.
inline std::string shownText(const std::string &s)
{
    return escapeBytes(s, Escape::Shown);
}
// Each line of a text shown, its line ends kept: the last step before a
// terminal, so that no line anyone adds can carry a control byte there.
std::string shownLines(const std::string &text);

// Each line of text no wider than width columns: a longer one is broken at
// its blanks, its rest indented four more than it was, nothing cut. An
// interval "[a, b]" and a mark "≈ 1.02x" or "? 2.5x" stay whole; only a word
// longer than a line is broken inside.
std::string wrapText(const std::string &text, std::size_t width);

// A text within width columns: whole where it fits, else cut with "…".
std::string shortened(const std::string &s, std::size_t width);

// Columns a text takes in a terminal: one a character, two for East Asian
// wide ones.
std::size_t displayWidth(const std::string &s);

// Rows of cells, padded to their column's widest cell and joined by sep;
// right[i] aligns column i to the right. Trailing blanks are dropped.
std::vector<std::string> alignColumns(const std::vector<std::vector<std::string>> &rows,
                                      const std::vector<bool> &right, const std::string &sep = "  ");

// The words as a shell would take them back: each quoted where it needs it,
// as $'...' with escapes where it holds a control byte or one that is not
// UTF-8, so that the command shows every byte and still repeats the run.
std::string shellCommand(int argc, char **argv);

// 1e5, 2.5e6 and the like read better in a table than 100000, 2500000.
std::string boundText(int64_t n);
// Milliseconds with about three significant digits.
std::string msText(double v);

} // namespace pc

#endif
