/*
 * Holds the suite's fixed table of rows and the helpers built on it. catalog builds the table once
 * as a function-local static; findEntry and catalogListing read it. catalogFaults checks the
 * serial and twin links of any list of entries. formatRule maps each output format to how its
 * result is checked, the tick of its printed time, and whether it runs through finders-try.
 * Pointers returned by findEntry point into the static table and stay valid for the life of the
 * program.
 */
#include "suite/catalog.h"
#include "report/text.h"

#include <fmt/format.h>

namespace pc {

// Default bounds give the quickest row of each group of rows set against
// each other about 110 ms of its own work on an idle 2-core machine (at
// least 100 ms, so that process start-up and the millisecond clocks stay
// under 1% of it), and no more, so that the time budget buys rounds. Rows
// set against each other (serial and threaded, pthread and -winapi twins)
// share a bound.
const std::vector<Entry> &catalog()
{
    using F = Family;
    using D = Feed;
    using T = Format;
    using S = Share;
    // Fields follow Entry's order: row, program, family, feed, format, default bound, threaded,
    // serial, twin, then workers and share for threaded rows. The four finder rows share the
    // program finders-try and differ only by row name. Every serial and twin named here must be an
    // entry with the same bound, which catalogFaults checks.
    static const std::vector<Entry> entries = {
        {"squarestep-serial", "squarestep-serial", F::Listers, D::Argument, T::SpaceListing, 2200000, false, "", ""},
        {"squarestep-pthread", "squarestep-pthread", F::Listers, D::Argument, T::SpaceListing, 2200000, true, "squarestep-serial", "", 8, S::Blocks},
        {"squarestep-winapi", "squarestep-winapi", F::Listers, D::Argument, T::SpaceListing, 2200000, true, "squarestep-serial", "squarestep-pthread", 8, S::Blocks},
        // The smallest-divisor loop costs about N^2 / ln N: a far smaller bound.
        {"blocks-pthread", "blocks-pthread", F::Listers, D::Stdin, T::BlocksListing, 42000, true, "", "", 4, S::Blocks},
        {"tally-serial", "tally-serial", F::Counters, D::Stdin, T::TallyLabelled, 900000, false, "", ""},
        {"tally-pthread", "tally-pthread", F::Counters, D::Stdin, T::TallyBare, 900000, true, "tally-serial", "", 4, S::Cursor},
        {"pool-pthread", "pool-pthread", F::Pools, D::Argument, T::PoolGbk, 270000, true, "", "", 5, S::Cursor},
        {"pool-winapi", "pool-winapi", F::Pools, D::Argument, T::PoolGbk, 270000, true, "", "pool-pthread", 5, S::Cursor},
        // Testing by every divisor below n: a fifth of the pools' bound.
        {"compare-pthread", "compare-pthread", F::Pools, D::Argument, T::ComparePosixGbk, 48000, true, "", "", 5, S::Cursor},
        {"compare-winapi", "compare-winapi", F::Pools, D::Argument, T::CompareWinapiGbk, 48000, true, "", "compare-pthread", 5, S::Cursor},
        {"stride-pthread", "stride-pthread", F::Strided, D::Fixed, T::NeedTime, 10000000, true, "", "", 8, S::Strides},
        {"stride-winapi", "stride-winapi", F::Strided, D::Fixed, T::NeedTime, 10000000, true, "", "stride-pthread", 8, S::Strides},
        {"stride-prompt", "stride-prompt", F::Strided, D::StdinPause, T::RunTimeSeconds, 1450000, true, "", "", 4, S::Strides},
        {"find_primes_single_naive", "finders-try", F::Finders, D::Argument, T::FinderLine, 800000, false, "", ""},
        {"find_primes_multi_naive", "finders-try", F::Finders, D::Argument, T::FinderLine, 800000, true, "find_primes_single_naive", "", 4, S::Blocks},
        // The sieve is about a hundred times quicker than trial division.
        {"find_primes_single_filter", "finders-try", F::Finders, D::Argument, T::FinderLine, 9000000, false, "", ""},
        {"find_primes_multi_filter", "finders-try", F::Finders, D::Argument, T::FinderLine, 9000000, true, "find_primes_single_filter", "", 4, S::Blocks},
    };
    return entries;
}

// Linear search of the static table; the first entry with that row name wins, and nullptr means
// none. Commands are not in this table, so they are never found here.
const Entry *findEntry(const std::string &row)
{
    for (const Entry &e : catalog())
        if (e.row == row)
            return &e;
    return nullptr;
}

// The entries are a parameter, so a list extended with commands can be checked too; the lambda
// searches that list, not catalog().
std::vector<std::string> catalogFaults(const std::vector<Entry> &entries)
{
    std::vector<std::string> faults;
    auto find = [&](const std::string &row) -> const Entry * {
        for (const Entry &e : entries)
            if (e.row == row)
                return &e;
        return nullptr;
    };
    for (const Entry &e : entries) {
        if (!e.serial.empty()) {
            const Entry *s = find(e.serial);
            // A serial link must name an entry that is not threaded, is of the same family and has
            // the same default bound, so their times measure the same work.
            if (!s)
                faults.push_back(e.row + ": its serial program " + e.serial + " is not in the catalog");
            else if (s->threaded || s->family != e.family || s->defaultN != e.defaultN)
                faults.push_back(e.row + ": its serial program " + e.serial +
                                 " must be serial, of its family and at its bound");
        }
        // Only the program name's suffix counts, and it must be longer than the suffix itself:
        // "pool-winapi" matches, a name of exactly "-winapi" does not.
        bool winapi = e.program.size() > 7 && e.program.compare(e.program.size() - 7, 7, "-winapi") == 0;
        if (winapi && e.twin.empty())
            faults.push_back(e.row + ": a -winapi program without its POSIX twin");
        // Rows without a twin, such as the pthread ones, get only the serial check above.
        if (e.twin.empty())
            continue;
        const Entry *t = find(e.twin);
        if (!t) {
            faults.push_back(e.row + ": its twin " + e.twin + " is not in the catalog");
            continue;
        }
        // Twins are compared through their rules rather than their formats. Two twins may print
        // different texts (ComparePosixGbk and CompareWinapiGbk) as long as the check and the tick
        // agree.
        const FormatRule &a = formatRule(e.format), &b = formatRule(t->format);
        if (t->family != e.family || t->feed != e.feed || a.check != b.check || a.tickMs != b.tickMs ||
            t->defaultN != e.defaultN || t->workers != e.workers || t->serial != e.serial)
            faults.push_back(e.row + ": its twin " + e.twin +
                             " must share its family, feed, check, bound, workers and serial program");
    }
    return faults;
}

// Each of the six families is listed, which familyFromName needs to resolve every name familyName
// gives.
const std::vector<Family> &allFamilies()
{
    static const std::vector<Family> all = {Family::Listers, Family::Counters, Family::Pools,
                                            Family::Strided, Family::Finders, Family::Commands};
    return all;
}

const char *familyName(Family f)
{
    switch (f) {
    case Family::Listers: return "listers";
    case Family::Counters: return "counters";
    case Family::Pools: return "pools";
    case Family::Strided: return "strided";
    case Family::Finders: return "finders";
    case Family::Commands: return "commands";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// out is left untouched when the name matches no family.
bool familyFromName(const std::string &name, Family &out)
{
    for (Family f : allFamilies())
        if (name == familyName(f)) {
            out = f;
            return true;
        }
    return false;
}

int64_t maxN(Family f)
{
    // A command's bound is only a number in its text; the listing check
    // needs N/30 bytes.
    return f == Family::Finders || f == Family::Commands ? 4294967295LL : 2147483647LL;
}

int64_t minN(Family f)
{
    // The pools' cursor starts at 3, so a bound of 2 is below what they accept; every other family
    // starts at 2.
    return f == Family::Pools ? 3 : 2;
}

std::string catalogListing(const std::vector<const Entry *> &commands)
{
    // A header line, then one line per catalog entry and after them the given commands, each
    // column left-aligned to a fixed width by fmt.
    std::string s = fmt::format("{:<10} {:<26} {:<18} {:<10} {:<9} {}\n", "family", "row", "program", "N", "threads",
                                "bound from");
    std::vector<const Entry *> entries;
    for (const Entry &e : catalog())
        entries.push_back(&e);
    entries.insert(entries.end(), commands.begin(), commands.end());
    for (const Entry *e : entries) {
        // Fixed is the fallback of this chain, so any feed not named earlier prints as the
        // program's own.
        const char *feed = e->feed == Feed::Argument     ? "argument"
                           : e->feed == Feed::Stdin      ? "standard input"
                           : e->feed == Feed::StdinPause ? "standard input, then a key"
                                                         : "its own (fixed)";
        // A command's words, one in brackets each, show how it was split.
        std::string words;
        for (const std::string &w : e->command)
            words += " [" + printable(w) + "]";
        // After the feed come optional notes: timing only, the finders-try invocation for finder
        // rows, and a command's bracketed words.
        s += fmt::format("{:<10} {:<26} {:<18} {:<10} {:<9} {}{}{}{}\n", familyName(e->family), e->row,
                         printable(e->program), e->defaultN, e->threaded ? "threaded" : "serial", feed,
                         timingOnly(e->format) ? ", timing only" : "",
                         formatRule(e->format).byFinderName ? ", as finders-try N --only ROW" : "",
                         e->isCommand ? ", as" + words : "");
    }
    return s;
}

// Rules are function-local statics, so the returned reference stays valid. Several formats share
// one rule, which is what lets twins of different texts compare equal in catalogFaults.
const FormatRule &formatRule(Format f)
{
    // The programs' clocks tick in whole milliseconds (their texts may show
    // more digits); the finders print fractions of one.
    static const FormatRule listing{Check::Listing, false, 1.0, false};
    static const FormatRule blocks{Check::Listing, true, 1.0, false};
    static const FormatRule count{Check::Count, false, 1.0, false};
    // The only rule with a sub-millisecond tick and the only one run by finder name.
    static const FormatRule finder{Check::Finder, false, 0.001, true};
    static const FormatRule timing{Check::None, false, 1.0, false};
    switch (f) {
    case Format::SpaceListing: return listing;
    case Format::BlocksListing: return blocks;
    case Format::TallyLabelled:
    case Format::TallyBare:
    case Format::CommandCount: return count;
    case Format::CommandListing: return listing;
    case Format::FinderLine: return finder;
    case Format::PoolGbk:
    case Format::ComparePosixGbk:
    case Format::CompareWinapiGbk:
    case Format::NeedTime:
    case Format::RunTimeSeconds:
    case Format::CommandTiming: return timing;
    }
    // Reached only for a value outside the enumerators.
    return timing;
}

} // namespace pc
