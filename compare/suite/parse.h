// Reading what the programs print: the time each reports (six formats, two
// of them GBK text), and the count or finder figures to be checked; a
// command's count.
// Line ends may be "\n" or "\r\n" (a Windows C runtime under Wine).
#ifndef PRIME_COMPARE_PARSE_H
#define PRIME_COMPARE_PARSE_H

#include "suite/catalog.h"
#include "report/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct FinderLine {
    std::string name;
    uint64_t count = 0;
    bool hasLargest = false; // false when the finder printed "-"
    uint64_t largest = 0;
    uint64_t sum = 0;
    double ms = 0;
};

struct Parsed {
    bool ok = false;
    std::string error;                 // why the text could not be read
    std::optional<double> ownMs;       // the time the program printed, in ms
    std::optional<int64_t> count;      // counters
    FinderLine finder;                 // finders-try --only NAME
};

// Every text but the listings, which are checked as they stream in.
Parsed parseOutput(Format format, const std::string &out, const std::string &finder = std::string());

// The GBK texts, as the programs print them around the seconds.
extern const char *const kPoolPrefix;     // "spent time:" in Chinese
extern const char *const kComparePosixPrefix;
extern const char *const kCompareWinapiPrefix;
extern const char *const kSecondsSuffix;  // the character for "seconds"


} // namespace pc

#endif
