// Differential fuzzing of the "%ld" argument reader (the listers') against
// strtoll, at the width LONG_ARG_BITS: the same verdict and the same value
// for every text, and no fault.
#include "long_arg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#if LONG_ARG_BITS == 32
typedef std::uint32_t Unsigned;
#else
typedef std::uint64_t Unsigned;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(); // stops at the first NUL, as argv would

    Unsigned got = 12345;
    BoundRead verdict = readLongArg(s, &got);

    const Unsigned largest = std::numeric_limits<std::make_signed<Unsigned>::type>::max();
    const char *p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    BoundRead want;
    long long value = 0;
    if (*p == '\0') {
        want = NO_INPUT;
    } else {
        char *end;
        errno = 0;
        value = std::strtoll(p, &end, 10);
        if (end == p)
            want = NOT_A_NUMBER;
        else if (errno == ERANGE || value < 0 || static_cast<unsigned long long>(value) > largest)
            want = OUT_OF_RANGE;
        else
            want = READ_OK;
    }
    if (verdict != want)
        std::abort();
    if (want == READ_OK && got != static_cast<Unsigned>(value))
        std::abort();
    if (want != READ_OK && got != 12345)
        std::abort(); // a refused text must leave N alone
    return 0;
}
