// Why a threaded row takes the time it does, and how far its strategy
// could go beyond this machine: the split of its work among the workers,
// the time held under its lock, its serial fraction, and a projection to
// 4, 8 and 16 CPUs (a projection, never a measurement).
#ifndef PRIME_COMPARE_WHY_H
#define PRIME_COMPARE_WHY_H

#include "model.h"

#include <optional>

namespace pc {

// The figures of one traced run. workers: the workers the program starts
// at a time, where the trace cannot tell.
std::optional<Why> whyOf(const Trace &trace, int workers);

// Karp-Flatt: the serial fraction that a speed-up psi on p CPUs implies,
// e = (1/psi - 1/p) / (1 - 1/p).
double karpFlatt(double psi, double p);

// Amdahl's law: the speed-up on p CPUs of work with serial fraction e.
double amdahl(double e, double p);

// The projected speed-up on p CPUs: the smallest of the worker count, the
// split bound, and Amdahl's law with serial fraction e (from eLow to eHigh
// for the interval).
Why::Projection project(int p, int workers, double splitBound, double e, double eLow, double eHigh);

// Fills in every threaded row's why from its program's traced run and its
// scaling comparison; analyse() calls it.
void explain(Report &report);

} // namespace pc

#endif
