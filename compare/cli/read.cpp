// The readers of the command line's values, apart from CLI11: each turns
// a text as given into what Options holds, or throws UsageError.
#include "cli/read.h"
#include "cli/bound.h"
#include "cli/command.h"
#include "run/limits.h"
#include "run/own_process.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace pc {

namespace {

[[noreturn]] void usageError(const std::string &message)
{
    throw UsageError(message);
}

// std::getline drops a trailing empty field, so "a,b," would give only a and b. The empty part is
// added back so that the check below refuses it. An empty list gives no parts and is refused, as
// is "a,,b".
std::vector<std::string> splitList(const std::string &s, const std::string &what)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (!s.empty() && s.back() == ',')
        parts.push_back("");
    if (parts.empty() || std::find(parts.begin(), parts.end(), "") != parts.end())
        usageError(what + " takes a list of names separated by commas, with no empty name: \"" + s + "\"");
    return parts;
}

// Parses value with parseBound, then checks it against the range of family f. what is the name as
// typed, so the messages quote that name and the unparsed text.
int64_t bound(const std::string &value, Family f, const std::string &what)
{
    int64_t v = 0;
    if (!parseBound(value, v))
        usageError("\"" + value + "\" is not a whole number for " + what);
    if (v < minN(f) || v > maxN(f))
        usageError(fmt::format("N of {} must be from {} to {}, not {}", what, minN(f), maxN(f), value));
    return v;
}

} // namespace

// Each argument is split at its first '='. A family name gives every row of that family whose
// bound is not fixed and passes over the fixed ones without a word, while naming a fixed row
// outright is refused. A row reached twice is refused rather than overwritten, whether by two
// arguments or by a family and one of its rows.
void readBounds(const std::vector<std::string> &given, const Named &named, Options &o)
{
    for (const std::string &a : given) {
        std::size_t eq = a.find('=');
        if (eq == std::string::npos)
            usageError("--n takes FAMILY=N or PROGRAM=N, e.g. --n counters=1e6");
        std::string what = a.substr(0, eq), value = a.substr(eq + 1);
        Family f;
        std::vector<const Entry *> rows;
        // Family names are tried first, so a family wins over a row of the same name.
        if (familyFromName(what, f)) {
            for (const Entry *e : named.entries)
                if (e->family == f && !named.fixedBound(*e))
                    rows.push_back(e);
        } else if (const Entry *e = findIn(named.entries, what)) {
            if (named.fixedBound(*e))
                usageError(what + (e->isCommand ? " is set against " + rootOf(*e, named.made).row + ", which" : "") +
                           " has a bound of its own");
            rows.push_back(e);
        } else {
            usageError("unknown family, program or command \"" + what +
                       "\" (families: listers counters pools strided finders commands)");
        }
        for (const Entry *e : rows) {
            if (o.n.count(e->row))
                usageError("the bound of " + e->row + " is given twice");
            o.n[e->row] = bound(value, e->family, what);
        }
    }
}

// A name is known if it is any entry's row name or the program of a catalog entry. Commands answer
// only to their row name. Repeated names collapse in the set.
void readNames(const char *opt, const std::string &list, const Named &named, std::set<std::string> &into)
{
    for (const std::string &name : splitList(list, opt)) {
        bool known = false;
        for (const Entry *e : named.entries)
            known = known || e->row == name || (!e->isCommand && e->program == name);
        if (!known)
            usageError("unknown program \"" + name + "\" (prime-compare --list shows them)");
        into.insert(name);
    }
}

double readSeconds(const char *opt, const std::string &text, double least)
{
    auto refuse = [&](const char *why) {
        usageError(fmt::format("{} takes seconds, a plain number from {:g} to {:g}, not \"{}\" ({})", opt, least,
                               kMostSeconds, printable(text), why));
    };
    // strtod alone would take "nan", "inf", hex and blanks in front.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        // Tells a number with a unit apart from other text. unit is the first place past the
        // digits and dots; it must be a letter, and it must also be the first character outside
        // the number set. "5s" and "1.5min" get the hint about units. "abc" (unit 0) and "2 s" (a
        // blank) get "not a number".
        std::size_t unit = text.find_first_not_of("0123456789.");
        bool number = unit > 0 && unit != std::string::npos &&
                      std::isalpha(static_cast<unsigned char>(text[unit])) &&
                      text.find_first_not_of("0123456789.eE+-") == unit;
        refuse(number ? "no units: the number alone is seconds" : "not a number");
    }
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // Even past the filter, strtod can stop early ("5e" leaves the 'e' unread), read nothing
    // ("."), or overflow to infinity ("1e999"). Each of these is refused as not a number.
    if (*end || end == text.c_str() || !std::isfinite(v))
        refuse("not a number");
    if (v < least)
        refuse(fmt::format("less than {:g} s, the least it takes", least).c_str());
    if (v > kMostSeconds)
        refuse(fmt::format("more than {:g} s, the most it takes", kMostSeconds).c_str());
    return v;
}

// The reasons are tried in order. Anything but plain digits comes first, so "-1" or "+3" is
// reported as not in digits rather than too few. Then an int overflow or a value above most gives
// "too many", and a value below least gives "too few".
int readWhole(const char *opt, const std::string &text, int least, int most)
{
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const char *why = !digits                          ? "not a whole number in digits"
                      : ec != std::errc() || v > most  ? "too many"
                      : v < least                      ? "too few"
                      : end != text.data() + text.size() ? "not a whole number in digits"
                                                         : nullptr;
    if (why)
        usageError(fmt::format("{} takes a whole number from {} to {}, not \"{}\" ({})", opt, least, most,
                               printable(text), why));
    return v;
}

// The bounds keep the order given, each is checked against the family's range, and a repeated
// bound is refused. This must run after readBounds, since it refuses any bound already in o.n for
// a row of the scanned family.
void readScan(const std::string &scan, const Named &named, Options &o)
{
    std::size_t eq = scan.find('=');
    if (eq == std::string::npos || !familyFromName(scan.substr(0, eq), o.scanFamily))
        usageError("--scan takes FAMILY=N1,N2,..., e.g. --scan pools=1e4,3e4,1e5");
    for (const std::string &part : splitList(scan.substr(eq + 1), "--scan")) {
        int64_t v = bound(part, o.scanFamily, scan.substr(0, eq));
        if (std::find(o.scanNs.begin(), o.scanNs.end(), v) != o.scanNs.end())
            usageError("--scan: the bound " + part + " is given twice");
        o.scanNs.push_back(v);
    }
    o.scan = true;
    // The scan sets the bounds of its family: a --n for one of its
    // programs would be silently ignored.
    for (const auto &given : o.n)
        if (findIn(named.entries, given.first)->family == o.scanFamily)
            usageError("--n " + given.first + " and --scan " + scan.substr(0, eq) + " both set its bound; give one of them");
}

// Each part is a single count or a range a-b, with 1 <= a <= b and b no more than the number of
// CPUs allowedCpus reports. Ranges are expanded, and a count reached twice is refused: "1-4,2"
// fails, while "4,1-2" gives 1, 2, 4 after the sort.
std::vector<int> cpuList(const std::string &text)
{
    int most = static_cast<int>(allowedCpus().size());
    std::vector<int> v;
    for (const std::string &part : splitList(text, "--cpus")) {
        std::size_t dash = part.find('-');
        int64_t a = 0, b = 0;
        // For a single count the comma expression copies a into b, so the checks below treat it as
        // the range a-a.
        bool ok = dash == std::string::npos ? parseBound(part, a) && (b = a, true)
                                            : parseBound(part.substr(0, dash), a) && parseBound(part.substr(dash + 1), b);
        if (!ok || a < 1 || b < a)
            usageError("--cpus takes counts of CPUs such as 1,2 or 1-4, not \"" + text + "\"");
        if (b > most)
            usageError(fmt::format("--cpus {}: only {} CPU{} may be used here", text, most, most == 1 ? "" : "s"));
        for (int64_t k = a; k <= b; ++k) {
            if (std::find(v.begin(), v.end(), static_cast<int>(k)) != v.end())
                usageError(fmt::format("--cpus {}: {} is given twice", text, k));
            v.push_back(static_cast<int>(k));
        }
    }
    std::sort(v.begin(), v.end());
    return v;
}

// With 8 CPUs allowed this gives 1 and 8; with only one, it gives just 1 rather than 1 twice.
std::vector<int> defaultCpus()
{
    int all = static_cast<int>(allowedCpus().size());
    return all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
}

// A trailing '%' divides by 100 before the range check, so "5%" and "0.05" both give 0.05, and
// "100%" is refused as 1. The test !(v > 0) also refuses NaN. "%" alone leaves no digits and is
// refused.
double readPrecision(const std::string &precision)
{
    bool percent = !precision.empty() && precision.back() == '%';
    std::string digits = percent ? precision.substr(0, precision.size() - 1) : precision;
    char *end = nullptr;
    double v = std::strtod(digits.c_str(), &end);
    if (percent)
        v /= 100;
    if (digits.empty() || *end || !(v > 0) || v >= 1)
        usageError("--precision takes a share above 0 and below 1, such as 5% or 0.05, not \"" + precision + "\"");
    return v;
}

// from_chars takes no sign or leading blanks, so "-1" and " 7" are refused. A value past the range
// of unsigned fails with an error code.
unsigned readSeed(const std::string &seed)
{
    unsigned v = 0;
    auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), v);
    if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size())
        usageError("--seed takes a whole number from 0 to 4294967295, not \"" + seed + "\"");
    return v;
}

bool Named::fixedBound(const Entry &e) const
{
    return rootOf(e, made).feed == Feed::Fixed;
}

// Words are split at whitespace with no quoting, so no word can hold a blank. The first word is
// replaced by the path findOnPath gives, and an empty result is taken to mean it was not found.
std::vector<std::string> loaderCommand(const std::string &text)
{
    std::istringstream words(text);
    std::vector<std::string> prefix;
    std::string w;
    while (words >> w)
        prefix.push_back(w);
    if (prefix.empty())
        usageError("--prefix needs a command");
    std::string found = findOnPath(prefix[0]);
    if (found.empty())
        usageError("--prefix: " + prefix[0] + " is not an executable command");
    prefix[0] = found;
    return prefix;
}

} // namespace pc
