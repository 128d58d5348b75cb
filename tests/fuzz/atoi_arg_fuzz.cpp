// Differential fuzzing of the atoi argument reader (the pools') against
// strtoll: what atoi reads (blanks, a sign, digits, the rest ignored), or
// a refusal of the right kind, and no fault.
#include "atoi_arg.h"
#include "int_oracle.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(); // an argument ends at its first NUL

    int got = 777;
    BoundRead verdict = readAtoiArg(s, &got);

    long long value;
    const char *end;
    BoundRead want = strtollVerdict(s, &value, &end);
    checkIntReader(verdict, got, want, value);
    if (want == READ_OK && got != std::atoi(s))
        std::abort(); // within range, atoi itself must agree
    return 0;
}
