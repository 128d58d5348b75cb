/*
 * N from standard input (or any stream), read as scanf("%d") reads it.
 */
#ifndef PRIMESUITE_INT_INPUT_H
#define PRIMESUITE_INT_INPUT_H

#include "bound_read.h"

#include <cstdio>

// Blanks and line ends skipped, an optional sign, every digit that
// follows; the character after the digits is left unread. Unlike scanf it
// tells the end of the input (NO_INPUT), no number (NOT_A_NUMBER) and a
// number outside the int range (OUT_OF_RANGE) apart, instead of leaving N
// unset or wrapped. *value is set only for READ_OK.
inline BoundRead readIntInput(std::FILE *in, int *value)
{
    int c;
    do
        c = std::getc(in);
    while (c != EOF && std::isspace(c));
    if (c == EOF)
        return NO_INPUT;
    bool negative = c == '-';
    if (c == '+' || c == '-')
        c = std::getc(in);
    if (!isDigit(c))
        return NOT_A_NUMBER;
    unsigned long long magnitude = 0;
    bool fits = true;
    for (; isDigit(c); c = std::getc(in))
        fits = appendDigit(&magnitude, c - '0', INT_MAGNITUDE) && fits;
    if (c != EOF)
        std::ungetc(c, in);
    return signedInt(negative, magnitude, fits, value);
}

#endif
