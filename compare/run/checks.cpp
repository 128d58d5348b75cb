// The schedule's checks apart from timing, after the warm-ups and before
// the rounds: every row whose bound is an input and whose result is
// checked runs at its edge bounds and at a prime near its bound, and each
// threaded one in many short verification runs at a small bound, so that a
// fault that shows only at some bounds, or in one run of many, is caught
// whatever --runs or --budget say. None of these runs is timed.
#include "run/schedule.h"
#include "run/plan.h"
#include "suite/edges.h"

#include <fmt/format.h>

namespace pc {

void Schedule::planChecks()
{
    for (std::size_t i : rounds_) {
        const Row &u = rows_[i];
        Checks c;
        if (set_.edgeBounds) {
            c.edges = edgeBounds(*u.entry, u.n);
            c.near = nearBound(*u.entry, u.n);
        }
        int largest = u.cpus;
        for (const Row &o : rows_)
            if (o.entry == u.entry && o.build == u.build && o.n == u.n)
                largest = std::max(largest, o.cpus);
        c.verifyRuns = verifyRunsOf(*u.entry, u.cpus, largest, set_.verifyRuns);
        c.verifyN = verifyBound(*u.entry, u.n);
        planned_ += static_cast<int>(c.edges.size()) + (c.near ? 1 : 0) + c.verifyRuns;
        checks_[i] = c;
    }
}

// Edge bounds of every row first (quick, and the commonest faults), then
// the runs near the bounds, then the verification runs; false when a stop
// signal ended them.
bool Schedule::checkRows()
{
    for (const auto &[i, c] : checks_)
        for (std::size_t k = 0; k < c.edges.size(); ++k)
            if (!checkOne(i, c.edges[k], "the edge-bound run",
                          fmt::format("edge bound {} of {}", k + 1, c.edges.size())))
                return false;
    for (const auto &[i, c] : checks_) {
        if (!c.near)
            continue;
        // Near the bound a run costs about a timed one: only where that
        // is little.
        if (guess(i) > kNearBoundMostMs) {
            --planned_;
            continue;
        }
        if (!checkOne(i, c.near, "the run near its bound", "a prime near its bound"))
            return false;
    }
    for (const auto &[i, c] : checks_)
        for (int k = 1; k <= c.verifyRuns; ++k)
            if (!checkOne(i, c.verifyN, fmt::format("verification run {}", k),
                          fmt::format("verification run {} of {}", k, c.verifyRuns)))
                return false;
    return true;
}

// One untimed, checked run of row i at bound n. A wrong result fails the
// row, naming the run and the bound; a row that ends otherwise badly runs
// no more.
bool Schedule::checkOne(std::size_t i, int64_t n, const std::string &which, const std::string &what)
{
    if (hooks_.stopSignal && hooks_.stopSignal())
        return false;
    if (!runsOn(i))
        return true;
    Row &u = rows_[i];
    Row at;
    at.entry = u.entry;
    at.build = u.build;
    at.n = n;
    at.cpus = u.cpus;
    countLeft();
    progress_.show(fmt::format("[{}] {}: {} (checks so far {:.1f} s)", count(), rowName(set_, at, true), what,
                               checkSeconds_),
                   secondsLeft());
    Attempt a = launcher_.run(set_, at, false);
    checkSeconds_ += a.child.wallMs / 1000;
    state_.checkSeconds = checkSeconds_;
    ++done_;
    countChecked(u, a.judged.outcome, n, which);
    Status s = statusOf(a.judged.outcome);
    // An interrupted run ends the checks at the next look at the signal.
    if (s == Status::Pending || s == Status::Interrupted)
        return true;
    setStatus(u, s, fmt::format("{} at N={}: {}", which, n, a.judged.detail));
    if (s != Status::Fail)
        gaveUp_.insert(i);
    return true;
}

} // namespace pc
