/*
 * Reads the whole captured output of each non-listing format into a Parsed. parseOutput dispatches
 * by format to one small parser per text, each built on Reader, a cursor that advances only when a
 * piece matches. The parsers want the exact text in order, and most allow nothing but blanks after
 * it. A mismatch yields ok false and an error that quotes the printable output. Printed times are
 * converted to milliseconds in ownMs, and counts and finder figures go to their own fields.
 */
#include "suite/parse.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

// Raw GBK byte sequences compared byte for byte with the output; the two compare prefixes share
// their bytes around the interface name, and kSecondsSuffix must follow the number.
const char *const kPoolPrefix = "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xa3\xba";
const char *const kComparePosixPrefix =
    "\xbb\xf9\xd3\xda" "POSIX Thread"
    "\xca\xb5\xcf\xd6\xb5\xc4\xb6\xe0\xcf\xdf\xb3\xcc\xb3\xcc\xd0\xf2"
    "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xce\xaa\xa3\xba";
const char *const kCompareWinapiPrefix =
    "\xbb\xf9\xd3\xda" "Windows API"
    "\xca\xb5\xcf\xd6\xb5\xc4\xb6\xe0\xcf\xdf\xb3\xcc\xb3\xcc\xd0\xf2"
    "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xce\xaa\xa3\xba";
const char *const kSecondsSuffix = "\xc3\xeb";

namespace {

// A cursor over the output that reads the pieces of one format.
struct Reader {
    // A reference, so a Reader must not outlive the string it reads.
    const std::string &s;
    std::size_t pos = 0;

    bool done() const { return pos >= s.size(); }

    // On a mismatch pos is unchanged, so a caller may try another piece at the same place.
    bool literal(const char *text)
    {
        std::size_t n = std::strlen(text);
        if (s.compare(pos, n, text) != 0)
            return false;
        pos += n;
        return true;
    }

    // "\n" or "\r\n".
    bool lineEnd()
    {
        if (literal("\r\n") || literal("\n"))
            return true;
        return false;
    }

    void blanks()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
            ++pos;
    }

    // A decimal integer, optional minus sign.
    bool integer(int64_t &v)
    {
        std::size_t p = pos;
        bool neg = false;
        if (p < s.size() && s[p] == '-') {
            neg = true;
            ++p;
        }
        std::size_t start = p;
        uint64_t acc = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            uint64_t d = static_cast<uint64_t>(s[p] - '0');
            // Rejects magnitudes above INT64_MAX, leaving pos unchanged. "9223372036854775808"
            // fails, and so its negative, the smallest int64, is refused as well.
            if (acc > (UINT64_C(9223372036854775807) - d) / 10)
                return false;
            acc = acc * 10 + d;
            ++p;
        }
        // A lone "-" or no digit at all fails without moving pos.
        if (p == start)
            return false;
        v = neg ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
        pos = p;
        return true;
    }

    bool unsignedInt(uint64_t &v)
    {
        std::size_t p = pos;
        uint64_t acc = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            uint64_t d = static_cast<uint64_t>(s[p] - '0');
            // The full uint64 range is allowed, with no sign.
            if (acc > (UINT64_MAX - d) / 10)
                return false;
            acc = acc * 10 + d;
            ++p;
        }
        if (p == pos)
            return false;
        v = acc;
        pos = p;
        return true;
    }

    // A floating-point number as printf's %f, %g or a stream writes it.
    bool number(double &v)
    {
        std::size_t p = pos;
        std::size_t start = p;
        if (p < s.size() && (s[p] == '-' || s[p] == '+'))
            ++p;
        // printf's own words for what is no finite number: read, so that
        // the time can be called impossible rather than unreadable.
        for (const char *word : {"inf", "nan"})
            if (s.compare(p, 3, word) == 0) {
                v = std::strtod(s.substr(start, p + 3 - start).c_str(), nullptr);
                pos = p + 3;
                return true;
            }
        bool digits = false;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            ++p;
            digits = true;
        }
        if (p < s.size() && s[p] == '.') {
            ++p;
            while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
                ++p;
                digits = true;
            }
        }
        // At least one digit must stand on some side of the point: "." fails, while "5." and ".5"
        // both pass.
        if (!digits)
            return false;
        if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < s.size() && (s[q] == '-' || s[q] == '+'))
                ++q;
            // An exponent is taken only with a digit: "12e" reads 12 and stops before the e.
            if (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) {
                while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q])))
                    ++q;
                p = q;
            }
        }
        std::string text = s.substr(start, p - start);
        char *end = nullptr;
        errno = 0;
        double d = std::strtod(text.c_str(), &end);
        // strtod must consume exactly the scanned text, so the scan and the conversion agree on
        // every accepted number.
        if (end != text.c_str() + text.size())
            return false;
        v = d;
        pos = p;
        return true;
    }

    // The rest of the current line (without its end), and past its end.
    std::string line()
    {
        std::size_t nl = s.find('\n', pos);
        std::size_t end = nl == std::string::npos ? s.size() : nl;
        std::string l = s.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        pos = nl == std::string::npos ? s.size() : nl + 1;
        return l;
    }
};

Parsed failure(const std::string &why, const std::string &out)
{
    Parsed p;
    p.error = why;
    // An empty output is named as such, because quoting nothing would read as a blank quote.
    if (!out.empty())
        p.error += ": \"" + printable(out) + "\"";
    else
        p.error += " (no output)";
    return p;
}

// "\ntime: %lf s\n" after the count.
bool tallyTime(Reader &r, Parsed &p)
{
    double seconds = 0;
    // The accepted tail is a line end, "time: ", a number, " s" and a line end: "\ntime: 0.25 s\n"
    // gives 250 ms. After it, only blanks may follow.
    if (!r.lineEnd() || !r.literal("time: ") || !r.number(seconds) || !r.literal(" s") ||
        !r.lineEnd())
        return false;
    r.blanks();
    if (!r.done())
        return false;
    p.ownMs = seconds * 1000.0;
    return true;
}

Parsed parseTally(const std::string &out, bool labelled)
{
    Reader r{out};
    // The prompt is followed directly by the label or the count, with no line end between them.
    if (!r.literal("Enter the value of N:"))
        return failure("no prompt", out);
    if (labelled && !r.literal("the number of prime number: "))
        return failure("no count label", out);
    int64_t count = 0;
    if (!r.integer(count))
        return failure("no count", out);
    Parsed p;
    if (!tallyTime(r, p))
        return failure("no time line", out);
    p.count = count;
    p.ok = true;
    return p;
}

// A GBK sentence: prefix, seconds with four decimals, the "seconds" sign.
Parsed parseGbkSeconds(const std::string &out, const char *prefix)
{
    Reader r{out};
    double seconds = 0;
    if (!r.literal(prefix))
        return failure("not the expected timing text", out);
    // For the number 1.2345 between prefix and suffix, ownMs is 1234.5. One optional line end may
    // follow the blanks.
    if (!r.number(seconds) || !r.literal(kSecondsSuffix))
        return failure("no seconds in the timing text", out);
    r.blanks();
    r.lineEnd();
    if (!r.done())
        return failure("text after the timing text", out);
    Parsed p;
    p.ownMs = seconds * 1000.0;
    p.ok = true;
    return p;
}

Parsed parseNeedTime(const std::string &out)
{
    Reader r{out};
    int64_t ms = 0;
    if (!r.literal("need time:"))
        return failure("no \"need time:\"", out);
    r.blanks();
    // "need time:  42\n" gives 42 ms, since blanks absorb the padding; a line end is required and
    // nothing may follow it.
    if (!r.integer(ms) || !r.lineEnd() || !r.done())
        return failure("no milliseconds after \"need time:\"", out);
    Parsed p;
    p.ownMs = static_cast<double>(ms);
    p.ok = true;
    return p;
}

// Prompt line, "The run time is:<seconds>s!", line end, then whatever the
// pause prints.
Parsed parseRunTime(const std::string &out)
{
    Reader r{out};
    if (!r.literal("Please input a number larger than 2:") || !r.lineEnd())
        return failure("no prompt line", out);
    double seconds = 0;
    if (!r.literal("The run time is:"))
        return failure("no \"The run time is:\"", out);
    // Unlike the other parsers, anything after the result line is left unread, since the pause
    // prints its own text.
    if (!r.number(seconds) || !r.literal("s!") || !r.lineEnd())
        return failure("no seconds in the result line", out);
    Parsed p;
    p.ownMs = seconds * 1000.0;
    p.ok = true;
    return p;
}

// "NAME: count=C largest=L sum=S time=T ms", the one line of
// finders-try N --only NAME.
Parsed parseFinder(const std::string &out, const std::string &name)
{
    Reader r{out};
    Parsed p;
    FinderLine &f = p.finder;
    f.name = name;
    // The name is matched literally at the start, so the line must be for the finder that was
    // asked for.
    if (!r.literal(name.c_str()) || !r.literal(": count="))
        return failure("no line for " + name, out);
    if (!r.unsignedInt(f.count) || !r.literal(" largest="))
        return failure("bad count", out);
    // A "-" in place of the largest prime sets hasLargest false, leaving largest at its default.
    if (r.literal("-"))
        f.hasLargest = false;
    else if (r.unsignedInt(f.largest))
        f.hasLargest = true;
    else
        return failure("bad largest prime", out);
    if (!r.literal(" sum=") || !r.unsignedInt(f.sum))
        return failure("bad sum", out);
    if (!r.literal(" time=") || !r.number(f.ms) || !r.literal(" ms") || !r.lineEnd())
        return failure("bad time", out);
    r.blanks();
    if (!r.done())
        return failure("text after the finder's line", out);
    // The finder already prints milliseconds, so f.ms is copied into ownMs unchanged.
    p.ownMs = f.ms;
    p.ok = true;
    return p;
}

// A command's count: the first decimal integer anywhere in its output,
// with its minus sign if one stands right before it.
Parsed parseFirstCount(const std::string &out)
{
    std::size_t digit = out.find_first_of("0123456789");
    if (digit == std::string::npos)
        return failure("no number in the output", out);
    // The Reader starts at the first digit, or at a minus right before it: "found -3 primes" gives
    // -3, "x=25" gives 25. A digit is known to be there, so integer fails only on overflow.
    Reader r{out, digit > 0 && out[digit - 1] == '-' ? digit - 1 : digit};
    int64_t count = 0;
    if (!r.integer(count))
        return failure("a count too large", out);
    Parsed p;
    p.count = count;
    p.ok = true;
    return p;
}

} // namespace

Parsed parseOutput(Format format, const std::string &out, const std::string &finder)
{
    switch (format) {
    case Format::SpaceListing:
    case Format::BlocksListing:
    // Listing formats fall through to the failure at the end, since their output is checked while
    // it streams in, not as a whole text.
    case Format::CommandListing: break;
    case Format::CommandCount: return parseFirstCount(out);
    case Format::CommandTiming: {
        // A timing command's output is not read at all: ok, with no count and no time.
        Parsed p;
        p.ok = true;
        return p;
    }
    case Format::TallyLabelled: return parseTally(out, true);
    case Format::TallyBare: return parseTally(out, false);
    case Format::PoolGbk: return parseGbkSeconds(out, kPoolPrefix);
    case Format::ComparePosixGbk: return parseGbkSeconds(out, kComparePosixPrefix);
    case Format::CompareWinapiGbk: return parseGbkSeconds(out, kCompareWinapiPrefix);
    case Format::NeedTime: return parseNeedTime(out);
    case Format::RunTimeSeconds: return parseRunTime(out);
    case Format::FinderLine: return parseFinder(out, finder);
    }
    return failure("not a text to read whole", out);
}

} // namespace pc
