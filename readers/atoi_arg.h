/*
 * N from an argument, read as atoi reads it.
 */
#ifndef PRIMESUITE_ATOI_ARG_H
#define PRIMESUITE_ATOI_ARG_H

#include "bound_read.h"

// Leading blanks, an optional sign, digits; whatever follows the digits
// is ignored, so "12abc", "12 " and "12.5" are 12. Where atoi would give 0
// for text with no number at its start, or an undefined value for one
// outside the int range, the verdict says so (NOT_A_NUMBER, OUT_OF_RANGE)
// and *value is left alone.
inline BoundRead readAtoiArg(const char *s, int *value)
{
    bool negative = takeSign(s);
    if (!isDigit(*s))
        return NOT_A_NUMBER;
    unsigned long long magnitude = 0;
    bool fits = true;
    for (; isDigit(*s); ++s)
        fits = appendDigit(&magnitude, *s - '0', INT_MAGNITUDE) && fits;
    return signedInt(negative, magnitude, fits, value);
}

#endif
