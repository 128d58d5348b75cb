/*
 * Reads a bound from the command line into a 64-bit integer. Plain digits go through from_chars
 * exactly. Any other text must be a decimal mantissa with an optional unsigned exponent of at most
 * three digits; strtod reads it, and the value is kept only when it is finite, not negative, below
 * 9.2e18 and whole.
 */
#include "cli/bound.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pc {

bool parseBound(const std::string &text, int64_t &out)
{
    if (text.empty())
        return false;
    // All digits: from_chars reads them exactly, and a value past int64_t's range sets ec, so the
    // parse fails instead of wrapping.
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size())
            return false;
        out = v;
        return true;
    }
    // Only digits, one point and one exponent: no signs, blanks, hex or inf.
    std::size_t e = text.find_first_of("eE");
    std::string mantissa = text.substr(0, e);
    std::string exponent = e == std::string::npos ? std::string() : text.substr(e + 1);
    if (mantissa.empty() || mantissa == "." || mantissa.find_first_not_of("0123456789.") != std::string::npos ||
        mantissa.find('.') != mantissa.rfind('.'))
        return false;
    if (e != std::string::npos) {
        std::string digits = exponent;
        if (!digits.empty() && digits[0] == '+')
            digits.erase(0, 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    char *end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // strtod must use the whole text. 2.5e5 gives 250000 and is kept; 1.5 or 2.5e0 fails the floor
    // test, and 1e999 is infinite.
    if (end != text.c_str() + text.size() || !std::isfinite(d) || d < 0 || d >= 9.2e18 || d != std::floor(d))
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

} // namespace pc
