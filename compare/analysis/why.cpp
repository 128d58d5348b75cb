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
    double total = 0;
    for (const auto &kv : bySlot) {
        w.workerCpuMs.push_back(kv.second);
        total += kv.second;
    }
    if (!(total > 0))
        return std::nullopt;
    w.mainCpuMs = std::max(0.0, t.mainCpuMs);
    // Serial: the main thread's time while no worker was alive. A trace
    // library that did not record it takes all of it, as before.
    w.mainAloneMs = t.mainAloneCpuMs >= 0 ? std::min(t.mainAloneCpuMs, w.mainCpuMs) : w.mainCpuMs;
    double beside = w.mainCpuMs - w.mainAloneMs;
    double meanWorker = total / static_cast<double>(w.workerCpuMs.size());
    // Beside its workers, a main thread that works is one of them; one that
    // only starts and joins them does no work worth a position.
    if (beside >= kMainBesideWorker * meanWorker) {
        w.mainWorks = true;
        w.workerCpuMs.push_back(beside);
        total += beside;
    }
    double busiest = *std::max_element(w.workerCpuMs.begin(), w.workerCpuMs.end());
    double mean = total / static_cast<double>(w.workerCpuMs.size());
    w.imbalance = busiest / mean;
    w.splitBound = total / busiest;
    w.lockHoldMs = t.lockHoldMs;
    w.tracedSerial = w.mainAloneMs / (w.mainCpuMs + total - (w.mainWorks ? beside : 0));
    return w;
}

namespace {

// How sure a threshold rule is, from one traced run or from two: "" where
// two runs both pass it by a margin.
std::string sureness(double figure, double threshold, const std::vector<double> &others)
{
    if (!others.empty())
        return fmt::format(" (in {} traced runs)", others.size() + 1);
    return fmt::format(" (one traced run: {:.2f}x its threshold{})", figure / threshold,
                       figure < threshold * kNearThreshold ? ", near it" : "");
}

// Whether every other traced run passes the threshold too: a rule that two
// runs disagree on is not made from one of them.
bool othersAgree(double threshold, const std::vector<double> &others)
{
    return std::all_of(others.begin(), others.end(), [&](double x) { return x >= threshold; });
}

// What a traced run at other CPU counts says of the same program.
struct Others {
    std::vector<double> mainAlone; // their traced serial shares
    std::optional<bool> splitAgrees; // none: no other run
};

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
std::string lockText(const TraceLock &lock, double cpu, const std::string &sure)
{
    std::string s = fmt::format("the lock {}serialises it: held {:.0f} ms, {:.0f}% of its CPU time, in {} acquisitions",
                                lock.name.empty() ? "" : lock.name + " ", lock.holdMs, 100 * lock.holdMs / cpu,
                                lock.acquisitions);
    if (lock.contended > 0)
        s += fmt::format(", {} of them contended, {:.0f} ms waited for", lock.contended, lock.waitMs);
    s += sure;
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
                 int scaledCpus, const Others &others)
{
    std::vector<std::string> said;
    if (scaling && (w.disturbed || w.untested))
        return w.untested
                   ? fmt::format("not explained: its scaling comparison rests on {} paired round(s), no test; no "
                                 "serial fraction or projection",
                                 scaling->r.pairs)
                   : fmt::format("not explained: its scaling ({:.2f}x from {} to {} CPUs) was measured while other "
                                 "processes or the hypervisor took the CPUs ({} of {} rounds busy), so the machine's "
                                 "load is the likelier cause than the program; no serial fraction or projection",
                                 scaling->r.ratio, u.cpus, scaledCpus, scaling->disturbedRounds, scaling->r.pairs);
    int workers = static_cast<int>(w.workerCpuMs.size());
    double cpu = w.mainAloneMs + (w.mainWorks ? 0 : w.mainCpuMs - w.mainAloneMs);
    for (double x : w.workerCpuMs)
        cpu += x;
    if (scaling && scaling->different && scaling->r.ratio < 1)
        said.push_back(fmt::format("more CPUs slow it down: {:.2f}x from {} to {} CPUs (a serial fraction above 1)",
                                   scaling->r.ratio, u.cpus, scaledCpus));
    if (w.splitClaimed && w.imbalance >= kImbalance)
        said.push_back(fmt::format("the split bounds it: its busiest worker does {:.0f}% of the workers' work "
                                   "({:.2f}x the mean), so no number of CPUs takes it past {:.2f}x",
                                   100 / w.splitBound, w.imbalance, w.splitBound));
    // Waiting for a lock on one CPU costs nothing: the holder runs meanwhile.
    const TraceLock lock = heaviestLock(t, tracedCpus > 1);
    double waited = tracedCpus > 1 ? lock.waitMs : 0;
    // Each row's lock figures are its own traced run's: how sure that one
    // run makes the rule is said with it.
    double share = cpu > 0 ? std::max(lock.holdMs, waited) / cpu : 0;
    if (share >= kLockShare)
        said.push_back(lockText(lock, cpu, sureness(share, kLockShare, {})));
    if (workers > 0 && t.threadStarts > kStartsPerWorker * workers)
        said.push_back(fmt::format("thread starts cost it: {} starts for {} workers", t.threadStarts, workers));
    if (w.tracedSerial >= kMainAlone && othersAgree(kMainAlone, others.mainAlone))
        said.push_back(fmt::format("the main thread works alone for {:.0f}% of its CPU time", 100 * w.tracedSerial) +
                       sureness(w.tracedSerial, kMainAlone, others.mainAlone));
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
    if (!w.splitClaimed && w.imbalance >= kImbalance)
        said.push_back(fmt::format("its workers' shares at {} CPU(s) are uneven ({:.2f}x the mean), but they take "
                                   "their work as they run, so that is how the CPU time was sliced, not its split",
                                   u.cpus, w.imbalance));
    std::string s;
    for (const std::string &x : said)
        s += (s.empty() ? "" : "; ") + x;
    return s;
}

// The traced runs of the same program at its other CPU counts.
Others othersOf(const Report &rep, const Row &traced, const Why &w)
{
    Others o;
    for (const Row &u : rep.rows) {
        if (&u == &traced || !u.trace || u.entry != traced.entry || u.build != traced.build || u.n != traced.n ||
            u.cpus == traced.cpus)
            continue;
        std::optional<Why> other = whyOf(*u.trace);
        if (!other)
            continue;
        o.mainAlone.push_back(other->tracedSerial);
        auto busiest = [](const Why &x) {
            return std::max_element(x.workerCpuMs.begin(), x.workerCpuMs.end()) - x.workerCpuMs.begin();
        };
        bool agrees = busiest(*other) == busiest(w) && other->imbalance <= w.imbalance * kSplitAgree &&
                      w.imbalance <= other->imbalance * kSplitAgree;
        o.splitAgrees = o.splitAgrees.value_or(true) && agrees;
    }
    return o;
}

// The split is the program's where its design fixes it, or where traces
// at two CPU counts agree on it; a shared cursor's is the scheduler's.
bool splitClaimed(const Entry &e, const Others &others)
{
    switch (e.share) {
    case Share::Blocks:
    case Share::Strides: return true;
    case Share::Cursor: return false;
    case Share::Unknown: break;
    }
    return others.splitAgrees.value_or(false);
}

// The projections to kProjectedCpus: none where the scaling comparison is
// disturbed or untested; without a split claim the workers' work is taken
// as even; a bound of the split or of sharing is never below the speed-up
// measured at fewer CPUs; from the traced run alone there is no interval.
void projectAll(Why &w, int workers, const Comparison *scaling, int scaledCpus)
{
    if (w.disturbed || w.untested)
        return;
    double e = w.tracedSerial, eLow = e, eHigh = e;
    if (w.serialFraction) {
        e = *w.serialFraction;
        eLow = *w.serialLow;
        eHigh = *w.serialHigh;
    }
    std::vector<double> works = w.workerCpuMs;
    double bound = w.splitBound;
    if (!w.splitClaimed) {
        double total = 0;
        for (double x : works)
            total += x;
        std::fill(works.begin(), works.end(), total / static_cast<double>(works.size()));
        bound = static_cast<double>(works.size());
    }
    for (int p : kProjectedCpus) {
        Why::Projection pr = project(p, workers, bound, e, eLow, eHigh, sharedSpeedup(works, w.mainAloneMs, p));
        pr.interval = scaling != nullptr;
        if (scaling && p > scaledCpus && (pr.limit == Limit::Split || pr.limit == Limit::Sharing)) {
            pr.speedup = std::max(pr.speedup, scaling->r.ratio);
            pr.low = std::max(pr.low, scaling->r.low.value_or(scaling->r.ratio));
            pr.high = std::max(pr.high, pr.speedup);
        }
        w.projected.push_back(pr);
    }
}

bool sameProgram(const Row &a, const Row &b)
{
    return a.entry == b.entry && a.build == b.build && a.n == b.n;
}


} // namespace

void explain(Report &rep)
{
    for (std::size_t i = 0; i < rep.rows.size(); ++i) {
        const Row &traced = rep.rows[i];
        if (!shownThreaded(rep.rows, traced) || !traced.trace)
            continue;
        // The why comes from the trace at the program's fewest CPUs, where
        // each worker's CPU time is the work it was given.
        if (std::any_of(rep.rows.begin(), rep.rows.end(),
                        [&](const Row &u) { return u.trace && sameProgram(u, traced) && u.cpus < traced.cpus; }))
            continue;
        std::optional<Why> w = whyOf(*traced.trace);
        if (!w)
            continue;
        // The scaling comparison of the program: its row at the most CPUs
        // against its row at one, disturbed or not.
        const Comparison *scaling = nullptr;
        for (const Comparison &c : rep.results.comparisons)
            if (c.kind == Kind::Scaling && c.against == i &&
                (!scaling || rep.rows[c.row].cpus > rep.rows[scaling->row].cpus))
                scaling = &c;
        Others others = othersOf(rep, traced, *w);
        w->splitClaimed = splitClaimed(*traced.entry, others);
        int workers = traced.entry->workers > 0 ? traced.entry->workers : static_cast<int>(w->workerCpuMs.size());
        int scaledCpus = scaling ? rep.rows[scaling->row].cpus : traced.cpus;
        if (scaling) {
            w->disturbed = scaling->disturbed && !scaling->untested;
            w->untested = scaling->untested;
        }
        if (scaling && !w->disturbed && !w->untested) {
            double p = static_cast<double>(scaledCpus) / traced.cpus;
            w->serialFraction = karpFlatt(scaling->r.ratio, p);
            // A larger speed-up means a smaller serial fraction.
            w->serialLow = scaling->r.high ? karpFlatt(*scaling->r.high, p) : *w->serialFraction;
            w->serialHigh = scaling->r.low ? karpFlatt(*scaling->r.low, p) : *w->serialFraction;
        }
        projectAll(*w, workers, scaling, scaledCpus);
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
            row.line = line(row, traced, own, u.trace ? u.cpus : traced.cpus, scaling, scaledCpus, others);
            rep.results.rows[j].why = row;
        }
    }
}

} // namespace pc
