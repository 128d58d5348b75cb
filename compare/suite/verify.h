// Checking results against primesieve, an independent prime generator. A
// listing is checked as it streams in, in memory that grows with N only
// (N/30 bytes), never with what the program prints.
#ifndef PRIME_COMPARE_VERIFY_H
#define PRIME_COMPARE_VERIFY_H

#include "run/child.h"
#include "suite/parse.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pc {

struct Checked {
    bool pass = false;
    std::string detail; // what was wrong
};

// The primes up to a bound: how many, the largest (0 when there is none)
// and their sum modulo 2^64; computed once per bound.
struct PrimeFacts {
    uint64_t count = 0;
    uint64_t largest = 0;
    uint64_t sum = 0;
};

PrimeFacts primeFacts(uint64_t bound);

// A listing of the primes up to n, checked as a set: every prime once,
// nothing else, in any order. blocks: one prime a line, then an empty line,
// the milliseconds and "ms" (blocks-pthread).
class ListingCheck : public OutputReader {
public:
    ListingCheck(uint64_t n, bool blocks);
    bool take(const char *data, std::size_t size) override;
    // After the run. A text that is not a listing at all gives an error.
    Checked finish();
    std::string error;             // set by finish(): the text is no listing
    std::optional<double> ownMs;   // blocks: the milliseconds printed
    // Words stood where numbers should: the text may be a count's.
    bool sawWords() const { return words_; }

private:
    struct Token {
        std::string text;          // the first bytes of it
        bool tooLong = false;
        std::string before;        // the blanks and line ends before it, shortened
    };
    void endToken();
    void check(const Token &t);
    bool blocksTrailer(const Token &ms, const Token &unit);

    uint64_t n_;
    bool blocks_;
    std::unique_ptr<unsigned char, decltype(&std::free)> bits_; // numbers prime to 30, one bit each
    bool small_[6] = {};           // 2, 3 and 5 seen
    Token cur_;
    bool inToken_ = false;
    std::string gap_;              // blanks since the last token
    std::vector<Token> held_;      // blocks: the last two tokens, maybe the trailer
    uint64_t checked_ = 0;         // tokens checked as primes
    uint64_t wrong_ = 0;
    std::string firstWrong_;
    bool duplicate_ = false;
    uint64_t firstDuplicate_ = 0;
    bool words_ = false;
};

// Any other text, kept whole up to 1 MiB: more than that is no text of the
// suite's. discard: nothing is kept, and there is no limit.
class TextCollect : public OutputReader {
public:
    bool take(const char *data, std::size_t size) override;
    std::string text;
    bool overflow = false;
    bool discard = false;
};

// bound: where the count is read from a text of unknown form (a command's),
// a count equal to it is said to be one: the text may begin with the bound.
Checked verifyCount(int64_t printed, uint64_t expected, std::optional<uint64_t> bound = std::nullopt);
Checked verifyFinder(const FinderLine &line, const PrimeFacts &expected);

} // namespace pc

#endif
