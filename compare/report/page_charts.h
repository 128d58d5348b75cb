// The report page's pictures, as inline SVG.
#ifndef PRIME_COMPARE_PAGE_CHARTS_H
#define PRIME_COMPARE_PAGE_CHARTS_H

#include "model.h"

#include <string>

namespace pc {

const char *kindTitle(Kind kind);
// A row per comparison of one kind: the ratio, its interval, a line at 1.
std::string forest(const Report &report, Kind kind);
// Per family, each row's runs, median and range.
std::string spreads(const Report &report);
// Per threaded program, speed-up against CPUs, measured and projected.
std::string scalingPanels(const Report &report);
// Per traced threaded program, each worker's share of the work and why.
std::string workerShares(const Report &report);

} // namespace pc

#endif
