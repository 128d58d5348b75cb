// Why one row of a comparison differs from the other: a speed-up split
// into the work the threaded program does at 1 CPU against the serial
// program and its own scaling, and the measured figures in which the two
// rows differ beyond their run-to-run noise.
#ifndef PRIME_COMPARE_CONTRAST_H
#define PRIME_COMPARE_CONTRAST_H

#include "model.h"

#include <string>
#include <vector>

namespace pc {

// Fills in every comparison's split, differences and line; analyse()
// calls it once the comparisons are final (after Holm).
void contrast(Report &report);

// The figures in which row differs from against beyond their noise, the
// furthest first. The traced figures count where both rows have a trace.
std::vector<Difference> differencesOf(const Row &row, const Row &against);

// "speedup tally-pthread @2cpu against tally-serial: it does ...": one
// line a comparison that has something to say, for the notes and the page.
std::vector<std::string> contrastLines(const Report &report);

} // namespace pc

#endif
