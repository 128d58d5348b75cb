/*
 * N from an argument of decimal digits only.
 */
#ifndef PRIMESUITE_DIGITS_ARG_H
#define PRIMESUITE_DIGITS_ARG_H

#include "bound_read.h"

#include <cstddef>

// At least one digit and nothing else: no blanks, no sign, no trailing
// text (NOT_A_NUMBER; NO_INPUT for the empty text), and a value that fits
// size_t (OUT_OF_RANGE). *n is set only for READ_OK.
inline BoundRead readDigitsArg(const char *s, std::size_t *n)
{
    if (*s == '\0')
        return NO_INPUT;
    std::size_t value = 0;
    bool fits = true;
    for (; *s != '\0'; ++s) {
        if (!isDigit(*s))
            return NOT_A_NUMBER;
        fits = appendDigit(&value, *s - '0', static_cast<std::size_t>(-1)) && fits;
    }
    if (!fits)
        return OUT_OF_RANGE;
    *n = value;
    return READ_OK;
}

#endif
