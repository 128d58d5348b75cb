// Differential fuzzing of the stream `>> int` reader (stride-prompt's and
// the block lister's) against strtoll: a number in the int range is read
// as it stands, a longer one is OUT_OF_RANGE, anything else NOT_A_NUMBER,
// and a refusal leaves the value alone.
#include "int_oracle.h"
#include "int_stream.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::istringstream in(text);
    int got = 777;
    BoundRead verdict = readIntStream(in, &got);

    // The stream stops at a NUL as at any other byte that is not a digit;
    // strtoll, reading the C string, stops there too.
    long long value;
    const char *end;
    checkIntReader(verdict, got, strtollVerdict(text.c_str(), &value, &end), value);
    return 0;
}
