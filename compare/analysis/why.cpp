#include "analysis/why.h"
#include "analysis/thresholds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace pc {

double karpFlatt(double psi, double p)
{
    return (1 / psi - 1 / p) / (1 - 1 / p);
}

// A fraction above 1 (more CPUs made it slower) is carried on by the same
// law: the slow-down deepens towards 1/e, and at the measured CPU count it
// gives back the measured speed-up. Taken as 1, it would project 1x for a
// program measured slower than that.
double amdahl(double e, double p)
{
    e = std::max(e, 0.0);
    return 1 / (e + (1 - e) / p);
}

double sharedSpeedup(const std::vector<double> &works, double serial, int p)
{
    // Fair sharing: while k workers run, each gets min(1, p / k) of a CPU.
    std::vector<double> left = works;
    std::sort(left.begin(), left.end());
    double total = serial, t = serial, done = 0;
    for (double w : works)
        total += w;
    for (std::size_t i = 0; i < left.size(); ++i) {
        double k = static_cast<double>(left.size() - i);
        double rate = std::min(1.0, p / k);
        t += (left[i] - done) / rate;
        done = left[i];
    }
    return t > 0 ? total / t : 1;
}

Why::Projection project(int p, int workers, double splitBound, double e, double eLow, double eHigh, double shared)
{
    Why::Projection pr;
    pr.cpus = p;
    auto bounded = [&](double law, Limit *limit) {
        double v = law;
        *limit = Limit::SerialPart;
        if (shared > 0 && shared < v) {
            v = shared;
            *limit = Limit::Sharing;
        }
        if (splitBound < v) {
            v = splitBound;
            *limit = Limit::Split;
        }
        if (workers > 0 && workers < v) {
            v = workers;
            *limit = Limit::Workers;
        }
        return v;
    };
    Limit ignored;
    pr.speedup = bounded(amdahl(e, p), &pr.limit);
    pr.low = bounded(amdahl(eHigh, p), &ignored);
    pr.high = bounded(amdahl(eLow, p), &ignored);
    return pr;
}

std::optional<Why> whyOf(const Trace &t)
{
    std::map<int, double> bySlot;
    for (const TraceThread &th : t.threads)
        if (th.slot >= 0 && th.cpuMs >= 0)
            bySlot[th.slot] += th.cpuMs;
    if (bySlot.empty())
        return std::nullopt;
    Why w;
    double total = 0, busiest = 0;
    for (const auto &kv : bySlot) {
        w.workerCpuMs.push_back(kv.second);
        total += kv.second;
        busiest = std::max(busiest, kv.second);
    }
    if (!(busiest > 0))
        return std::nullopt;
    double mean = total / static_cast<double>(w.workerCpuMs.size());
    w.imbalance = busiest / mean;
    w.splitBound = total / busiest;
    w.mainCpuMs = std::max(0.0, t.mainCpuMs);
    w.lockHoldMs = t.lockHoldMs;
    w.tracedSerial = w.mainCpuMs / (w.mainCpuMs + total);
    return w;
}

namespace {

// The lock that holds a program back most: the one longest held or (where
// waiting counts) waited for. A trace with no lock apart gives them all as
// one, unnamed.
TraceLock heaviestLock(const Trace &t, bool waitCounts)
{
    TraceLock all{"", t.lockAcquisitions, t.contended, t.lockHoldMs, t.lockWaitMs, t.lockHoldWritingMs};
    if (t.locks.empty())
        return all;
    auto weight = [&](const TraceLock &l) { return l.holdMs + (waitCounts ? l.waitMs : 0); };
    return *std::max_element(t.locks.begin(), t.locks.end(),
                             [&](const TraceLock &a, const TraceLock &b) { return weight(a) < weight(b); });
}

// The lock rule: held, or waited for, a share of the CPU time; by its name,
// and with the writing done under it where that is most of its hold.
std::string lockText(const TraceLock &lock, double cpu)
{
    std::string s = fmt::format("the lock {}serialises it: held {:.0f} ms, {:.0f}% of its CPU time, in {} acquisitions",
                                lock.name.empty() ? "" : lock.name + " ", lock.holdMs, 100 * lock.holdMs / cpu,
                                lock.acquisitions);
    if (lock.contended > 0)
        s += fmt::format(", {} of them contended, {:.0f} ms waited for", lock.contended, lock.waitMs);
    if (lock.holdMs > 0 && lock.holdWritingMs >= kWritingShare * lock.holdMs)
        s += fmt::format("; printing under the lock holds it back: {:.0f} of the {:.0f} ms it was held went to "
                         "writing output",
                         lock.holdWritingMs, lock.holdMs);
    return s;
}

// The row's line in words: each rule that fires names the figure that
// fired it. The rules and their thresholds are written down in the docs.
// t is the trace of the row explained, run at tracedCpus.
std::string line(const Why &w, const Row &u, const Trace &t, int tracedCpus, const Comparison *scaling,
                 int scaledCpus)
{
    std::vector<std::string> said;
    int workers = static_cast<int>(w.workerCpuMs.size());
    double cpu = w.mainCpuMs;
    for (double x : w.workerCpuMs)
        cpu += x;
    if (scaling && scaling->different && scaling->r.ratio < 1)
        said.push_back(fmt::format("more CPUs slow it down: {:.2f}x from {} to {} CPUs (a serial fraction above 1)",
                                   scaling->r.ratio, u.cpus, scaledCpus));
    if (w.imbalance >= kImbalance)
        said.push_back(fmt::format("the split bounds it: its busiest worker does {:.0f}% of the workers' work "
                                   "({:.2f}x the mean), so no number of CPUs takes it past {:.2f}x",
                                   100 / w.splitBound, w.imbalance, w.splitBound));
    // Waiting for a lock on one CPU costs nothing: the holder runs meanwhile.
    const TraceLock lock = heaviestLock(t, tracedCpus > 1);
    double waited = tracedCpus > 1 ? lock.waitMs : 0;
    if (cpu > 0 && std::max(lock.holdMs, waited) / cpu >= kLockShare)
        said.push_back(lockText(lock, cpu));
    if (workers > 0 && t.threadStarts > kStartsPerWorker * workers)
        said.push_back(fmt::format("thread starts cost it: {} starts for {} workers", t.threadStarts, workers));
    if (w.tracedSerial >= kMainAlone)
        said.push_back(fmt::format("the main thread works alone for {:.0f}% of its CPU time", 100 * w.tracedSerial));
    if (scaling && w.serialFraction && *w.serialFraction >= kSerialFraction && said.empty())
        said.push_back(fmt::format("it holds back {:.2f} of its work from the second CPU (serial fraction, "
                                   "Karp-Flatt), with no single cause above its threshold",
                                   *w.serialFraction));
    if (said.empty() && scaling && scaling->efficiency)
        said.push_back(fmt::format("it scales: efficiency {:.0f}% on {} CPUs, its split even ({:.2f}x the mean) "
                                   "and its lock held {:.0f}% of its CPU time",
                                   100 * *scaling->efficiency, scaledCpus, w.imbalance,
                                   cpu > 0 ? 100 * w.lockHoldMs / cpu : 0.0));
    if (said.empty())
        said.push_back(fmt::format("its split is even ({:.2f}x the mean) and its lock held {:.0f}% of its CPU time",
                                   w.imbalance, cpu > 0 ? 100 * w.lockHoldMs / cpu : 0.0));
    std::string s;
    for (const std::string &x : said)
        s += (s.empty() ? "" : "; ") + x;
    return s;
}

bool sameProgram(const Row &a, const Row &b)
{
    return a.entry == b.entry && a.build == b.build && a.n == b.n;
}

// The row whose trace gives the split: its program's at the fewest CPUs,
// where each worker's CPU time is the work it was given, not the share of
// the CPUs the scheduler gave it.
bool splitRow(const std::vector<Row> &rows, const Row &u)
{
    for (const Row &o : rows)
        if (sameProgram(o, u) && o.cpus < u.cpus)
            return false;
    return true;
}

} // namespace

void explain(Report &rep)
{
    for (std::size_t i = 0; i < rep.rows.size(); ++i) {
        const Row &traced = rep.rows[i];
        if (!traced.entry->threaded || !traced.trace || !splitRow(rep.rows, traced))
            continue;
        std::optional<Why> w = whyOf(*traced.trace);
        if (!w)
            continue;
        // The scaling comparison of the program: its row at the most CPUs
        // against its row at one.
        const Comparison *scaling = nullptr;
        for (const Comparison &c : rep.results.comparisons)
            if (c.kind == Kind::Scaling && c.against == i && !c.disturbed &&
                (!scaling || rep.rows[c.row].cpus > rep.rows[scaling->row].cpus))
                scaling = &c;
        int workers = traced.entry->workers > 0 ? traced.entry->workers : static_cast<int>(w->workerCpuMs.size());
        double e = w->tracedSerial, eLow = e, eHigh = e;
        if (scaling) {
            double p = static_cast<double>(rep.rows[scaling->row].cpus) / traced.cpus;
            w->serialFraction = karpFlatt(scaling->r.ratio, p);
            // A larger speed-up means a smaller serial fraction.
            w->serialLow = scaling->r.high ? karpFlatt(*scaling->r.high, p) : *w->serialFraction;
            w->serialHigh = scaling->r.low ? karpFlatt(*scaling->r.low, p) : *w->serialFraction;
            e = *w->serialFraction;
            eLow = *w->serialLow;
            eHigh = *w->serialHigh;
        }
        for (int p : kProjectedCpus)
            w->projected.push_back(
                project(p, workers, w->splitBound, e, eLow, eHigh, sharedSpeedup(w->workerCpuMs, w->mainCpuMs, p)));
        // Each row is explained by its own trace where it has one, so that a
        // lock contended only when two CPUs run is seen in that row's line.
        for (std::size_t j = 0; j < rep.rows.size(); ++j) {
            const Row &u = rep.rows[j];
            if (!sameProgram(u, traced))
                continue;
            const Trace &own = u.trace ? *u.trace : *traced.trace;
            Why row = *w;
            row.splitCpus = traced.cpus;
            row.lockHoldMs = own.lockHoldMs;
            row.line = line(row, traced, own, u.trace ? u.cpus : traced.cpus, scaling,
                            scaling ? rep.rows[scaling->row].cpus : traced.cpus);
            rep.results.rows[j].why = row;
        }
    }
}

} // namespace pc
