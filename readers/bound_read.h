/*
 * What a bound reader found, and the pieces the readers share.
 *
 * The values are the exit statuses most programs give the verdicts, so a
 * program that uses them as they are can return a verdict directly.
 */
#ifndef PRIMESUITE_BOUND_READ_H
#define PRIMESUITE_BOUND_READ_H

#include <cctype>

enum BoundRead {
    READ_OK = 0,      // a number, stored
    NO_INPUT = 1,     // nothing but blanks before the end of the text
    NOT_A_NUMBER = 2, // no digit where the number has to begin
    OUT_OF_RANGE = 3, // digits, but a value the program's type cannot hold
};

// Skips leading blanks and an optional sign; true when the sign is '-'.
inline bool takeSign(const char *&s)
{
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = *s == '-';
    if (*s == '+' || *s == '-')
        ++s;
    return negative;
}

inline bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Appends one decimal digit to *value unless the result would pass max;
// false, with *value unchanged, when it would. A digit string of any
// length is then read without overflow.
template <typename Unsigned>
inline bool appendDigit(Unsigned *value, int digit, Unsigned max)
{
    Unsigned d = static_cast<Unsigned>(digit);
    if (*value > (max - d) / 10)
        return false;
    *value = static_cast<Unsigned>(*value * 10 + d);
    return true;
}

// The magnitude of the smallest int, the largest an int reader keeps.
const unsigned long long INT_MAGNITUDE = 2147483648ULL;

// Stores the int that a sign and a magnitude stand for, when there is one.
inline BoundRead signedInt(bool negative, unsigned long long magnitude, bool fits, int *value)
{
    if (!fits || magnitude > (negative ? INT_MAGNITUDE : INT_MAGNITUDE - 1))
        return OUT_OF_RANGE;
    *value = negative ? static_cast<int>(-static_cast<long long>(magnitude))
                      : static_cast<int>(magnitude);
    return READ_OK;
}

#endif
