// Differential fuzzing of the digits-only argument reader (finders-try's)
// against strtoull: digits only, at least one, and no overflow of size_t.
#include "digits_arg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();

    size_t got = 777;
    BoundRead verdict = readDigitsArg(s, &got);

    bool allDigits = true;
    for (const char *p = s; *p; ++p)
        allDigits = allDigits && *p >= '0' && *p <= '9';
    BoundRead want = NO_INPUT;
    unsigned long long value = 0;
    if (*s != '\0' && !allDigits) {
        want = NOT_A_NUMBER;
    } else if (*s != '\0') {
        errno = 0;
        value = std::strtoull(s, nullptr, 10);
        want = errno == ERANGE ? OUT_OF_RANGE : READ_OK;
    }
    if (verdict != want)
        std::abort();
    if (want == READ_OK ? got != value : got != 777)
        std::abort();
    return 0;
}
