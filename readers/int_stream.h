/*
 * N from an input stream, read as the stream's own `>> int` reads it.
 */
#ifndef PRIMESUITE_INT_STREAM_H
#define PRIMESUITE_INT_STREAM_H

#include "bound_read.h"

#include <climits>
#include <istream>

// The extraction itself; on failure it leaves 0 for no number and the
// nearest int for one outside the range, which the verdict tells apart
// (NOT_A_NUMBER, OUT_OF_RANGE). *value is set only for READ_OK.
inline BoundRead readIntStream(std::istream &in, int *value)
{
    int v = 0;
    if (in >> v) {
        *value = v;
        return READ_OK;
    }
    return (v == INT_MAX || v == INT_MIN) ? OUT_OF_RANGE : NOT_A_NUMBER;
}

#endif
