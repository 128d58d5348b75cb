/*
 * Checks what the programs print against primesieve's primes. primeFacts counts, sums and finds
 * the largest prime up to a bound, and caches the result per bound. ListingCheck gets a listing in
 * pieces through take, splits it into blank-separated tokens, and marks each number in a bitmap of
 * the numbers prime to 30; in blocks mode it holds the last two tokens back as a possible trailer.
 * finish then compares the bitmap with primesieve's primes. TextCollect keeps any other text for
 * parsing, and verifyCount and verifyFinder compare parsed figures with the expected ones.
 */
#include "suite/verify.h"

#include <primesieve.hpp>

#include <algorithm>
#include <cctype>

namespace pc {

PrimeFacts primeFacts(uint64_t bound)
{
    // A repeated bound is answered from here without sieving again.
    static std::map<uint64_t, PrimeFacts> known;
    auto it = known.find(bound);
    if (it != known.end())
        return it->second;
    PrimeFacts f;
    // Below 2 there is no prime, so count, largest and sum all stay 0; the sum wraps modulo 2^64
    // through unsigned overflow.
    if (bound >= 2) {
        primesieve::iterator primes;
        for (uint64_t p = primes.next_prime(); p <= bound; p = primes.next_prime()) {
            ++f.count;
            f.largest = p;
            f.sum += p;
        }
    }
    return known[bound] = f;
}

namespace {

// The place of each residue prime to 30 among the eight of them; -1 for
// the others.
const int kWheel[30] = {-1, 0,  -1, -1, -1, -1, -1, 1,  -1, -1, -1, 2,  -1, 3,  -1,
                        -1, -1, 4,  -1, 5,  -1, -1, -1, 6,  -1, -1, -1, -1, -1, 7};
// The inverse of kWheel: bit b of the bitmap stands for b/8*30 + kResidue[b%8], so bit 9 is 30 + 7
// = 37.
const int kResidue[8] = {1, 7, 11, 13, 17, 19, 23, 29};

// decimal takes at most 19 digits, so 24 kept bytes are enough to judge a token and to show its
// start in a message.
const std::size_t kTokenKept = 24;

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Only bare digits pass, with no sign and no leading zero ("0" itself passes); 19 digits keep acc
// below 2^64, since 9999999999999999999 fits.
bool decimal(const std::string &t, uint64_t &v)
{
    if (t.empty() || t.size() > 19 || (t.size() > 1 && t[0] == '0'))
        return false;
    uint64_t acc = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        acc = acc * 10 + static_cast<uint64_t>(c - '0');
    }
    v = acc;
    return true;
}

std::string plural(uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Joins the parts of a verdict's detail with "; ".
void addPart(std::string &detail, const std::string &part)
{
    if (!detail.empty())
        detail += "; ";
    detail += part;
}

} // namespace

// One bit for each number prime to 30, eight bits to a block of 30, so n/30+1 bytes cover them
// all; n = 100 gives 4 bytes, for 0 to 119.
ListingCheck::ListingCheck(uint64_t n, bool blocks)
    : n_(n), blocks_(blocks),
      bits_(static_cast<unsigned char *>(std::calloc(n / 30 + 1, 1)), &std::free)
{
    // calloc leaves untouched pages unmapped: only what is listed costs memory.
    if (!bits_)
        throw std::bad_alloc();
}

// A token may span two calls, because inToken_, cur_ and gap_ persist between them.
bool ListingCheck::take(const char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (isBlank(c)) {
            if (inToken_)
                endToken();
            // Eight blank bytes are enough for blocksTrailer to count two line ends, even when
            // they are "\r\n".
            if (gap_.size() < 8)
                gap_ += c;
            continue;
        }
        if (!inToken_) {
            inToken_ = true;
            cur_.text.clear();
            cur_.tooLong = false;
            cur_.before = gap_;
            gap_.clear();
        }
        // Bytes past kTokenKept are dropped, and only tooLong records them.
        if (cur_.text.size() < kTokenKept)
            cur_.text += c;
        else
            cur_.tooLong = true;
    }
    // A prime listed twice is wrong whatever follows: no need to read on.
    return !duplicate_;
}

void ListingCheck::endToken()
{
    inToken_ = false;
    // In blocks mode, a token is checked only once two more have followed it, so the last two, the
    // possible milliseconds and "ms", are never taken for primes.
    if (!blocks_) {
        check(cur_);
        return;
    }
    held_.push_back(cur_);
    if (held_.size() > 2) {
        check(held_.front());
        held_.erase(held_.begin());
    }
}

void ListingCheck::check(const Token &t)
{
    // checked_ counts every token handed here, so blocksTrailer can tell whether anything was
    // listed.
    ++checked_;
    uint64_t v = 0;
    bool number = !t.tooLong && decimal(t.text, v) && v <= n_;
    // 2, 3 and 5 have no place in the wheel, so small_ tracks them instead.
    if (number && v < 7) {
        int k = v == 2 ? 0 : v == 3 ? 1 : v == 5 ? 2 : -1;
        if (k >= 0) {
            if (small_[k] && !duplicate_) {
                duplicate_ = true;
                firstDuplicate_ = v;
            }
            small_[k] = true;
            return;
        }
        // 0, 1, 4 and 6 are wrong; 1 would otherwise take bit 0 of the wheel.
        number = false;
    }
    // A number that shares a factor with 30, such as 25, is wrong at once. Composites prime to 30,
    // such as 49, are set in the bitmap and caught by finish.
    if (!number || kWheel[v % 30] < 0) {
        words_ = words_ || std::any_of(t.text.begin(), t.text.end(),
                                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
        if (wrong_++ == 0)
            firstWrong_ = t.text + (t.tooLong ? "..." : "");
        return;
    }
    // For 37: 37/30*8 + kWheel[7] = 8 + 1 = bit 9, which is byte 1 under mask 1<<1.
    uint64_t bit = v / 30 * 8 + static_cast<uint64_t>(kWheel[v % 30]);
    unsigned char &byte = bits_.get()[bit / 8];
    unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
    // A bit already set means the number was listed before; only the first such number is
    // remembered.
    if (byte & mask) {
        if (!duplicate_) {
            duplicate_ = true;
            firstDuplicate_ = v;
        }
        return;
    }
    byte |= mask;
}

bool ListingCheck::blocksTrailer(const Token &ms, const Token &unit)
{
    if (unit.text != "ms" || unit.tooLong) {
        error = "no closing \"ms\"";
        return false;
    }
    uint64_t v = 0;
    bool negative = !ms.text.empty() && ms.text[0] == '-';
    // The milliseconds may carry a minus sign, and the gap before "ms" must hold a line end.
    if (ms.tooLong || !decimal(ms.text.substr(negative ? 1 : 0), v) || unit.before.find('\n') == std::string::npos) {
        error = "no milliseconds before \"ms\"";
        return false;
    }
    // The listing ends with an empty line: two line ends before the
    // milliseconds, or one when nothing was listed.
    std::size_t ends = 0;
    for (char c : ms.before)
        ends += c == '\n';
    // "7\n\n12\nms" passes: the gap before 12 holds two line ends.
    if (ends < (checked_ == 0 ? 1u : 2u)) {
        error = "no empty line before the milliseconds";
        return false;
    }
    ownMs = negative ? -static_cast<double>(v) : static_cast<double>(v);
    return true;
}

Checked ListingCheck::finish()
{
    Checked verdict;
    // The last token has no blank after it, so it is closed here.
    if (inToken_)
        endToken();
    if (blocks_) {
        if (held_.size() < 2) {
            error = "no closing \"ms\"";
            return verdict;
        }
        // With a duplicate the verdict has already failed, so the trailer is not examined.
        if (!duplicate_ && !blocksTrailer(held_[0], held_[1]))
            return verdict;
    }
    std::string detail;
    if (duplicate_) {
        addPart(detail, std::to_string(firstDuplicate_) + " listed twice");
        verdict.detail = detail;
        return verdict;
    }
    // Every prime up to n must be there; what is there but is no prime is
    // the difference of the counts.
    uint64_t missing = 0, firstMissing = 0, found = 0;
    const uint64_t smallPrimes[3] = {2, 3, 5};
    // Small primes above n are not expected; n = 3 expects 2 and 3.
    for (int k = 0; k < 3; ++k) {
        if (smallPrimes[k] > n_)
            break;
        if (small_[k])
            continue;
        if (missing++ == 0)
            firstMissing = smallPrimes[k];
    }
    // Starting at 6 makes the walk begin at 7, the first prime with a place in the wheel.
    primesieve::iterator primes(6);
    const unsigned char *bits = bits_.get();
    for (uint64_t p = primes.next_prime(); p <= n_; p = primes.next_prime()) {
        uint64_t bit = p / 30 * 8 + static_cast<uint64_t>(kWheel[p % 30]);
        if (bits[bit / 8] >> (bit % 8) & 1u)
            ++found;
        else if (missing++ == 0)
            firstMissing = p;
    }
    // The set bits are the distinct numbers accepted as prime to 30; taking away the primes found
    // leaves the composites, such as 49.
    uint64_t set = 0;
    for (uint64_t i = 0; i <= n_ / 30; ++i)
        set += static_cast<uint64_t>(__builtin_popcount(bits[i]));
    uint64_t composites = set - found;
    if (composites > 0) {
        // The smallest number listed that is no prime, for the message.
        primesieve::iterator walk(6);
        uint64_t p = walk.next_prime();
        // Walks the set bits in increasing order while the prime iterator advances alongside, so
        // the first set bit that is not a prime is the smallest composite listed.
        for (uint64_t bit = 0; bit < (n_ / 30 + 1) * 8; ++bit) {
            if (!(bits[bit / 8] >> (bit % 8) & 1u))
                continue;
            uint64_t v = bit / 8 * 30 + static_cast<uint64_t>(kResidue[bit % 8]);
            while (p < v)
                p = walk.next_prime();
            if (p != v) {
                // Keeps the smaller of this composite and the first wrong token read.
                if (wrong_ == 0 || v < std::strtoull(firstWrong_.c_str(), nullptr, 10))
                    firstWrong_ = std::to_string(v);
                break;
            }
        }
        wrong_ += composites;
    }
    if (missing)
        addPart(detail, "missing " + plural(missing, "prime", "primes") + " (first " + std::to_string(firstMissing) + ")");
    if (wrong_)
        addPart(detail, plural(wrong_, "wrong number", "wrong numbers") + " (first \"" + printable(firstWrong_, 24) + "\")");
    // Passes only when no part was added to the detail.
    verdict.pass = detail.empty();
    verdict.detail = detail;
    return verdict;
}

bool TextCollect::take(const char *data, std::size_t size)
{
    // In discard mode every byte is accepted and none is kept.
    if (discard)
        return true;
    // Past 1 MiB in total, the text is refused and take returns false.
    if (text.size() + size > (std::size_t(1) << 20)) {
        overflow = true;
        return false;
    }
    text.append(data, size);
    return true;
}

Checked verifyCount(int64_t printed, uint64_t expected, std::optional<uint64_t> bound)
{
    Checked v;
    // A negative count never passes.
    v.pass = printed >= 0 && static_cast<uint64_t>(printed) == expected;
    if (!v.pass)
        v.detail = "count " + std::to_string(printed) + ", expected " + std::to_string(expected);
    // For example, a printed count of 100 with a bound of 100 adds the hint.
    if (!v.pass && bound && printed >= 0 && static_cast<uint64_t>(printed) == *bound)
        v.detail += ": the number read equals N: is the first number in the output the bound?";
    return v;
}

Checked verifyFinder(const FinderLine &line, const PrimeFacts &expected)
{
    Checked v;
    std::string detail;
    if (line.count != expected.count)
        addPart(detail, "count " + std::to_string(line.count) + ", expected " + std::to_string(expected.count));
    // With no primes the finder must print "-": a bound of 1 expects hasLargest to be false.
    bool expectLargest = expected.count > 0;
    if (line.hasLargest != expectLargest || (expectLargest && line.largest != expected.largest))
        addPart(detail, "largest " + (line.hasLargest ? std::to_string(line.largest) : std::string("-")) +
                            ", expected " + (expectLargest ? std::to_string(expected.largest) : std::string("-")));
    if (line.sum != expected.sum)
        addPart(detail, "sum " + std::to_string(line.sum) + ", expected " + std::to_string(expected.sum));
    v.pass = detail.empty();
    v.detail = detail;
    return v;
}

} // namespace pc
