// Why a threaded row takes the time it does, and how far its strategy
// could go beyond this machine: the split of its work among the workers,
// the time held under its lock, its serial fraction, and a projection to
// 4, 8 and 16 CPUs (a projection, never a measurement).
#ifndef PRIME_COMPARE_WHY_H
#define PRIME_COMPARE_WHY_H

#include "model.h"

#include <optional>
#include <vector>

namespace pc {

// The figures of one traced run; none where it shows no worker.
std::optional<Why> whyOf(const Trace &trace);

// Karp-Flatt: the serial fraction that a speed-up psi on p CPUs implies,
// e = (1/psi - 1/p) / (1 - 1/p).
double karpFlatt(double psi, double p);

// Amdahl's law: the speed-up on p CPUs of work with serial fraction e.
double amdahl(double e, double p);

// The speed-up on p CPUs of a serial part and the workers' works when the
// scheduler shares the CPUs fairly among the workers that still run (with
// more workers than CPUs, a long worker waits its turn).
double sharedSpeedup(const std::vector<double> &works, double serial, int p);

// The projected speed-up on p CPUs: the smallest of the worker count, the
// split bound, Amdahl's law with serial fraction e (from eLow to eHigh for
// the interval), and shared (the fair-sharing figure; 0: none).
Why::Projection project(int p, int workers, double splitBound, double e, double eLow, double eHigh,
                        double shared = 0);

// Fills in every threaded row's why from its program's traced run and its
// scaling comparison; analyse() calls it.
void explain(Report &report);

} // namespace pc

#endif
