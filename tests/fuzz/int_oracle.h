// The oracle of the int readers' fuzz targets: strtoll's reading of a text,
// given as the verdict an int reader must reach, and the check of a
// reader's result against it.
#ifndef PRIMESUITE_FUZZ_INT_ORACLE_H
#define PRIMESUITE_FUZZ_INT_ORACLE_H

#include "bound_read.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

// The verdict for the number at the start of p (blanks and a sign allowed,
// the rest ignored); *value and *end are what strtoll left.
inline BoundRead strtollVerdict(const char *p, long long *value, const char **end)
{
    char *e;
    errno = 0;
    *value = std::strtoll(p, &e, 10);
    *end = e;
    if (e == p)
        return NOT_A_NUMBER;
    if (errno == ERANGE || *value < INT32_MIN || *value > INT32_MAX)
        return OUT_OF_RANGE;
    return READ_OK;
}

// The same verdict, the value stored when read, and the untouched value
// (777 before the call) when refused.
inline void checkIntReader(BoundRead verdict, int got, BoundRead want, long long value)
{
    if (verdict != want)
        std::abort();
    if (want == READ_OK ? got != value : got != 777)
        std::abort();
}

#endif
