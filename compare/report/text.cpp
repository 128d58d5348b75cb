/*
 * Measures and reshapes text for the terminal and the page. UTF-8 is decoded by hand, so widths
 * count columns rather than bytes, and control and invalid bytes are escaped in one of three
 * modes. utf8Length and codePoint feed displayWidth, and fittingBytes, shortened, wrapLine and
 * alignColumns all measure with it, so a stray byte counts as one column everywhere. wrapLine cuts
 * a line into units, keeps bracketed intervals and verdict marks with the next word, and indents
 * continuation lines; wrapText and shownLines pass each line of a text through it or through
 * shownText. shellCommand, boundText and msText format a command line, a bound and a time.
 */
#include "report/text.h"
#include "names.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

// The length of the valid UTF-8 character at s[i], or 0 where there is none.
std::size_t utf8Length(const std::string &s, std::size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: below 0x80 one byte, 110xxxxx two, 1110xxxx
    // three, 11110xxx four; a continuation byte or any other lead byte gives 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut short by the end of the string is invalid, so nothing is read past the end.
    if (len == 0 || i + len > s.size())
        return 0;
    // Each following byte must have the continuation form 10xxxxxx.
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    if (len > 1) {
        // No overlong forms, surrogates or values past U+10FFFF.
        unsigned c1 = static_cast<unsigned char>(s[i + 1]);
        if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) || (len == 3 && c == 0xED && c1 >= 0xA0) ||
            (len == 4 && c == 0xF0 && c1 < 0x90) || (len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90))))
            return 0;
    }
    return len;
}

char32_t codePoint(const std::string &s, std::size_t i, std::size_t len)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Keeps the payload bits of the lead byte and appends six bits from each continuation byte:
    // 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. len must come from utf8Length.
    char32_t v = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < len; ++k)
        v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return v;
}

bool wide(char32_t c)
{
    // Code points in these ranges take two terminal columns and all others one; nothing counts as
    // zero width.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// A control character's bytes, each as \xHH.
std::string controlText(const std::string &s, std::size_t i, std::size_t len)
{
    std::string r;
    for (std::size_t k = 0; k < len; ++k)
        r += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i + k]));
    return r;
}

// The characters of s that fit in width columns, from its start; at least
// one, so that a long word always moves on.
std::size_t fittingBytes(const std::string &s, std::size_t width)
{
    // The count always ends on a character boundary, and invalid bytes count as one-byte
    // characters of width one. With width 3 and two double-width characters, only the first
    // character's bytes are taken, since 2 + 2 exceeds 3.
    std::size_t i = 0, w = 0;
    while (i < s.size()) {
        std::size_t len = std::max<std::size_t>(utf8Length(s, i), 1);
        std::size_t cw = displayWidth(s.substr(i, len));
        if (i > 0 && w + cw > width)
            break;
        w += cw;
        i += len;
    }
    return i;
}

// A piece of a line to wrap: the blanks before it and its words, which
// stay on one line where they can.
struct Unit {
    // gap keeps the original blanks, so a unit placed on the same line reproduces the spacing the
    // line had.
    std::string gap, text;
};

// Whether a word is a verdict's mark ("≈", "?", "untested"), which stays
// with the ratio after it.
bool verdictMark(const std::string &word)
{
    // Compares the word with each verdict's mark less its trailing spaces; a verdict with an empty
    // mark never matches.
    for (Verdict v : everyValue<Verdict>()) {
        std::string mark = markOf(v);
        if (!mark.empty() && mark.substr(0, mark.find_last_not_of(' ') + 1) == word)
            return true;
    }
    return false;
}

// The units of a line after its indent: words, glued (where glue is true)
// where a break would split an interval or part a mark from its ratio.
std::vector<Unit> unitsOf(const std::string &line, std::size_t from, bool glued)
{
    std::vector<Unit> units;
    // depth counts the open brackets seen so far; while it is positive, the next word is glued to
    // the current unit. In "1.23x [0.98, 1.10]", "[0.98," opens a bracket, so "1.10]" joins it and
    // the interval stays one unit; a stray ] never takes depth below zero.
    int depth = 0;
    bool glue = false;
    for (std::size_t i = from; i < line.size();) {
        std::size_t w = line.find_first_not_of(' ', i);
        if (w == std::string::npos)
            break;
        std::size_t end = std::min(line.find(' ', w), line.size());
        std::string gap = line.substr(i, w - i), word = line.substr(w, end - w);
        if (glue && !units.empty())
            units.back().text += gap + word;
        else
            units.push_back({gap, word});
        for (char c : word)
            depth += c == '[' ? 1 : c == ']' && depth > 0 ? -1 : 0;
        glue = glued && (depth > 0 || verdictMark(word));
        i = end;
    }
    return units;
}

std::vector<std::string> wrapLine(const std::string &line, std::size_t width)
{
    std::size_t lead = line.find_first_not_of(' ');
    // A line that fits, or that is all blanks, comes back unchanged.
    if (displayWidth(line) <= width || lead == std::string::npos)
        return {line};
    // Continuation lines are indented four past the line's own indent, but never past half the
    // width: lead 2 and width 60 give an indent of 6.
    std::string indent(std::min(lead + 4, width / 2), ' ');
    std::vector<Unit> pending = unitsOf(line, lead, true);
    // Units are reversed so the next one can be popped from the back, and pieces pushed back are
    // taken before the rest.
    std::reverse(pending.begin(), pending.end());
    std::vector<std::string> out;
    std::string cur = line.substr(0, lead);
    bool words = false;
    while (!pending.empty()) {
        Unit u = pending.back();
        pending.pop_back();
        std::size_t used = displayWidth(cur);
        // words tells whether cur already holds text past the indent; a unit's gap is kept only
        // when it joins such a line.
        if (words && used + displayWidth(u.gap + u.text) <= width) {
            cur += u.gap + u.text;
            continue;
        }
        if (words) {
            out.push_back(cur);
            cur = indent;
            words = false;
            used = indent.size();
        }
        // A unit that starts a line is placed without its gap.
        if (used + displayWidth(u.text) <= width) {
            cur += u.text;
            words = true;
        } else if (u.text.find(' ') != std::string::npos) {
            // Glued words that do not fit a line on their own part after all.
            std::vector<Unit> inner = unitsOf(u.text, 0, false);
            for (auto it = inner.rbegin(); it != inner.rend(); ++it)
                pending.push_back(*it);
        } else {
            // A single word too long for the space left is cut at the columns remaining (at least
            // one), and its remainder goes back to start the next line.
            std::size_t take = fittingBytes(u.text, width > used ? width - used : 1);
            cur += u.text.substr(0, take);
            words = true;
            if (take < u.text.size())
                pending.push_back({"", u.text.substr(take)});
        }
    }
    out.push_back(cur);
    return out;
}

// Each line of text through f, its line ends kept.
template <class F>
std::string eachLine(const std::string &text, F f)
{
    std::string r;
    for (std::size_t i = 0; i < text.size();) {
        // The newline is put back only where one was found, so a trailing newline survives and an
        // empty text stays empty.
        std::size_t end = std::min(text.find('\n', i), text.size());
        r += f(text.substr(i, end - i));
        if (end < text.size())
            r += '\n';
        i = end + 1;
    }
    return r;
}

} // namespace

std::string shownLines(const std::string &text)
{
    return eachLine(text, [](const std::string &line) { return shownText(line); });
}

std::string wrapText(const std::string &text, std::size_t width)
{
    return eachLine(text, [width](const std::string &line) {
        std::string r;
        // Each wrapped piece loses its trailing blanks before the pieces are joined with newlines.
        for (std::string l : wrapLine(line, width)) {
            while (!l.empty() && l.back() == ' ')
                l.pop_back();
            r += (r.empty() ? "" : "\n") + l;
        }
        return r;
    });
}

std::string shortened(const std::string &s, std::size_t width)
{
    if (displayWidth(s) <= width)
        return s;
    // Leaves one column for the ellipsis: width 5 turns "abcdefgh" into "abcd…". fittingBytes
    // always takes at least one character, so widths 0 and 1 still give a character plus the
    // ellipsis, two columns.
    return s.substr(0, fittingBytes(s, width > 1 ? width - 1 : 1)) + "…";
}

std::string escapeBytes(const std::string &s, Escape how, std::size_t limit)
{
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        // The limit is checked against the output length before each character, so the result can
        // pass it by one escape plus "...".
        if (r.size() >= limit) {
            r += "...";
            break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (how != Escape::Ascii) {
            std::size_t len = utf8Length(s, i);
            // Outside Ascii mode valid UTF-8 is kept. Shown mode also escapes bytes below 0x20,
            // DEL, and the two-byte code points below U+00A0; newline, carriage return and tab get
            // short forms, and every other such byte is written as \xHH.
            if (how == Escape::Shown && (len == 1 ? c < 0x20 || c == 0x7f : len == 2 && codePoint(s, i, 2) < 0xa0))
                r += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : controlText(s, i, len);
            else if (len)
                r.append(s, i, len);
            else
                r += fmt::format("\\x{:02x}", c);
            // An invalid byte is escaped alone, and decoding resumes at the next byte.
            i += std::max<std::size_t>(len, 1);
            continue;
        }
        // Ascii mode escapes byte by byte anything outside printable ASCII, and also quotes and
        // backslashes.
        if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            r += fmt::format("\\x{:02x}", c);
        else
            r += static_cast<char>(c);
        ++i;
    }
    return r;
}

std::size_t displayWidth(const std::string &s)
{
    // "aé" is three bytes but two columns.
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = utf8Length(s, i);
        if (!len) {
            ++w; // a stray byte shows as one replacement character
            ++i;
            continue;
        }
        w += wide(codePoint(s, i, len)) ? 2 : 1;
        i += len;
    }
    return w;
}

std::vector<std::string> alignColumns(const std::vector<std::vector<std::string>> &rows,
                                      const std::vector<bool> &right, const std::string &sep)
{
    // Rows may differ in length; each column is as wide as its widest cell in any row.
    std::vector<std::size_t> width;
    for (const auto &row : rows) {
        if (width.size() < row.size())
            width.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], displayWidth(row[i]));
    }
    std::vector<std::string> lines;
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string pad(width[i] - displayWidth(row[i]), ' ');
            // A column with no entry in right is left-aligned.
            bool r = i < right.size() && right[i];
            line += (r ? pad + row[i] : row[i] + pad) + (i + 1 < row.size() ? sep : "");
        }
        // Trailing blanks are trimmed, so a left-aligned last column leaves no padding.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string shellCommand(int argc, char **argv)
{
    std::string s;
    for (int i = 0; i < argc; ++i) {
        std::string w = argv[i];
        // A word whose Shown and Utf8 escapes differ holds control characters; it is written as
        // $'...' with C-style escapes, byte by byte.
        if (escapeBytes(w, Escape::Shown) != escapeBytes(w, Escape::Utf8)) {
            s += (i ? " $'" : "$'");
            for (unsigned char c : w)
                s += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : c == '\t' ? std::string("\\t")
                     : c == '\\' || c == '\'' ? std::string("\\") + static_cast<char>(c)
                     : c < 0x20 || c >= 0x7f ? fmt::format("\\x{:02x}", c) : std::string(1, static_cast<char>(c));
            s += "'";
            continue;
        }
        // A word made only of these characters goes bare. Any other word is single-quoted, with
        // each ' written as '\'', so an empty word becomes ''.
        bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                       "0123456789-_./=,:@%+") == std::string::npos;
        std::string q = "'";
        for (char c : w)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        s += (i ? " " : "") + (plain ? w : q + "'");
    }
    return s;
}

std::string boundText(int64_t n)
{
    // Only exact values of at least 10000 are shortened: 1000000 strips to m 1, e 6 and reads 1e6;
    // 2500000 gives m 25, e 5 and reads 2.5e6; 1234000 keeps its digits. The guard also keeps 0
    // out of the zero-stripping loop, which would never end on it.
    if (n >= 10000) {
        int64_t m = n;
        int e = 0;
        while (m % 10 == 0) {
            m /= 10;
            ++e;
        }
        if (e >= 4 && m < 10)
            return fmt::format("{}e{}", m, e);
        if (e >= 3 && m < 100)
            return fmt::format("{}.{}e{}", m / 10, m % 10, e + 1);
    }
    return std::to_string(n);
}

std::string msText(double v)
{
    // Fewer decimals as the size grows, for about three significant digits: 123.4 reads 123, 12.34
    // reads 12.3, and 1.234 reads 1.23.
    if (std::fabs(v) >= 100)
        return fmt::format("{:.0f}", v);
    if (std::fabs(v) >= 10)
        return fmt::format("{:.1f}", v);
    return fmt::format("{:.2f}", v);
}

} // namespace pc
