/*
 * N from an argument, read as sscanf with "%ld" at the program's width.
 */
#ifndef PRIMESUITE_LONG_ARG_H
#define PRIMESUITE_LONG_ARG_H

#include "bound_read.h"

#include <limits>
#include <type_traits>

// Leading blanks skipped, an optional sign, digits, the rest ignored, as
// "%ld" reads; NO_INPUT for an empty or blank text, where sscanf meets the
// end. What does not fit 0..the largest signed value of the width (a
// negative number, or one too big) is OUT_OF_RANGE instead of being
// wrapped into a huge unsigned bound. *n is set only for READ_OK.
template <typename Unsigned>
inline BoundRead readLongArg(const char *s, Unsigned *n)
{
    typedef typename std::make_signed<Unsigned>::type Signed;
    const Unsigned max = static_cast<Unsigned>(std::numeric_limits<Signed>::max());
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (*s == '\0')
        return NO_INPUT;
    bool negative = takeSign(s);
    if (!isDigit(*s))
        return NOT_A_NUMBER;
    Unsigned value = 0;
    bool fits = true;
    for (; isDigit(*s); ++s)
        fits = appendDigit(&value, *s - '0', max) && fits;
    if (!fits || (negative && value != 0))
        return OUT_OF_RANGE;
    *n = value;
    return READ_OK;
}

#endif
