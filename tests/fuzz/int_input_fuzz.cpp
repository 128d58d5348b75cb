// Differential fuzzing of the scanf("%d") input reader (the counters')
// against strtoll: the same verdict and value, and the input left just
// after the digits.
#include "int_input.h"
#include "int_oracle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!in)
        return 0;
    int got = 777;
    BoundRead verdict = readIntInput(in, &got);
    int next = getc(in);
    fclose(in);

    // strtoll stops at a NUL, which the reader takes as any other junk
    // byte: compare on the text before it and treat the NUL as junk.
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t nul = text.find('\0');
    bool hasNul = nul != std::string::npos;
    const char *p = text.c_str();
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    BoundRead want = NO_INPUT;
    long long value = 0;
    const char *end = p;
    if (*p == '\0') {
        if (hasNul && static_cast<size_t>(p - text.c_str()) == nul)
            want = NOT_A_NUMBER;
    } else {
        want = strtollVerdict(p, &value, &end);
    }
    checkIntReader(verdict, got, want, value);
    if (want == READ_OK || want == OUT_OF_RANGE) {
        size_t after = static_cast<size_t>(end - text.c_str());
        int expectNext = after < size ? static_cast<unsigned char>(data[after]) : EOF;
        if (next != expectNext)
            std::abort(); // the byte after the number must stay unread
    }
    return 0;
}
