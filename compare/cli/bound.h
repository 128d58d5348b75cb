// Bounds as the command line gives them.
#ifndef PRIME_COMPARE_BOUND_H
#define PRIME_COMPARE_BOUND_H

#include <cstdint>
#include <string>

namespace pc {

// A bound in decimal or in forms like 1e6 or 2.5e5; false unless it is a
// whole number from 0 to 2^63 - 1.
bool parseBound(const std::string &text, int64_t &out);

} // namespace pc

#endif
