// What the runner knows about each deliverable: its family, how it takes its
// bound, what it prints, how its result is checked, and which program does
// the same work serially or through the other thread interface.
#ifndef PRIME_COMPARE_CATALOG_H
#define PRIME_COMPARE_CATALOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Commands: programs from outside the suite (--command) that are set
// against no program of it.
enum class Family { Listers, Counters, Pools, Strided, Finders, Commands };

// How a program gets its bound.
enum class Feed {
    Argument,      // argv[1]
    Stdin,         // one line on standard input
    StdinPause,    // one line on standard input, then a key for its pause
    Fixed,         // a bound of its own; no bound is passed
};

// The text a program prints.
enum class Format {
    SpaceListing,   // "2 3 5 ..." on one line, no time
    BlocksListing,  // one prime a line, then "\n<ms>\nms"
    TallyLabelled,  // prompt, "the number of prime number: %d", "\ntime: %lf s\n"
    TallyBare,      // prompt, "%d", "\ntime: %lf s\n"
    PoolGbk,        // GBK "spent time: %.4f seconds"
    ComparePosixGbk,
    CompareWinapiGbk,
    NeedTime,       // "need time:%4d\n" (milliseconds)
    RunTimeSeconds, // prompt line, "The run time is:<g>s!\n", pause prompt
    FinderLine,     // finders-try N --only NAME: one line of figures
    // A program from outside the suite, which reports no time of its own:
    CommandListing, // every prime up to N once, blanks between, any order
    CommandCount,   // the first decimal integer is the number of primes
    CommandTiming,  // not read at all
};

// How a threaded program shares its numbers among its workers. Only a
// split of its design (fixed blocks or strides) is the program's: where
// workers take work from a shared cursor, who took how much at one CPU is
// how the scheduler sliced the time.
enum class Share { Blocks, Strides, Cursor, Unknown };

// One row of the report: one program, or one finder of finders-try, each
// run as its own process, or a command from outside the suite.
struct Entry {
    std::string row;      // row name (the program, or the finder)
    std::string program;  // executable name
    Family family;
    Feed feed;
    Format format;
    int64_t defaultN;     // the default bound, or the program's own one
    bool threaded;
    std::string serial;   // the serial program of the same work, if any (a command's --against)
    std::string twin;     // a -winapi program's pthread twin
    int workers = 0;      // the worker threads it starts at a time (0: serial)
    Share share = Share::Unknown; // threaded: how its workers share the numbers
    // A command: its words as given; program holds the first one found on
    // PATH. It is run as it is, at no build's folder.
    std::vector<std::string> command = {};
    bool isCommand = false;
};

const std::vector<Entry> &catalog();
const Entry *findEntry(const std::string &row);

// What is wrong with the links of a catalog, a sentence each: a serial
// program or twin that is not in it, a serial program that is threaded or
// of another family or bound, twins that differ in family, feed, check,
// bound or workers, a -winapi program without its POSIX twin. None for
// the catalog as it should be.
std::vector<std::string> catalogFaults(const std::vector<Entry> &entries);

const char *familyName(Family f);
bool familyFromName(const std::string &name, Family &out);
const std::vector<Family> &allFamilies();

// Bounds a family accepts: the programs read theirs into a 32-bit signed
// int (the finders take size_t but need 32 bytes a number); the pools'
// cursor starts at 3.
int64_t maxN(Family f);
int64_t minN(Family f);

// How a program's result is checked.
enum class Check {
    Listing, // every prime up to N exactly once, checked as it streams in
    Count,   // the number of primes up to N
    Finder,  // count, largest and sum of the primes up to N
    None,    // timing only: nothing to verify
};

// Everything the runner must know of one output format, in one place: a
// new format is one more entry of the table behind this.
struct FormatRule {
    Check check;
    bool blocksTrailer; // a listing that ends with "\n<ms>\nms"
    double tickMs;      // the resolution of the time it prints
    bool byFinderName;  // run as finders-try N --only ROW
};

const FormatRule &formatRule(Format f);

// The catalog as --list prints it, the commands after it.
std::string catalogListing(const std::vector<const Entry *> &commands = {});

inline bool timingOnly(Format f)
{
    return formatRule(f).check == Check::None;
}

} // namespace pc

#endif
