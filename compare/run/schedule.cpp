#include "run/schedule.h"
#include "run/allocation.h"
#include "run/limits.h"
#include "analysis/analysis.h"
#include "run/plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>

namespace pc {

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Run runOf(const Attempt &a, int round, int index)
{
    const ChildResult &c = a.child;
    Run r;
    r.round = round;
    r.index = index;
    r.outcome = a.judged.outcome;
    r.detail = a.judged.detail;
    r.ownMs = a.judged.ownMs;
    static_cast<Figures &>(r) = c;
    r.exitStatus = c.started ? c.exitStatus : -1;
    r.started = c.started;
    r.signal = c.signal;
    r.timedOut = c.timedOut;
    r.leftProcesses = c.leftProcesses;
    return r;
}

} // namespace

Schedule::Schedule(const Settings &settings, std::vector<Row> &rows, RunState &state, Launcher &launcher,
                   Progress &progress, ScheduleHooks hooks)
    : set_(settings), rows_(rows), state_(state), launcher_(launcher), progress_(progress), hooks_(std::move(hooks)),
      estimate_(rows.size(), -1)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &u = rows[i];
        if (failed(u))
            continue;
        rounds_.push_back(i);
        if (atLargestCpus(rows, u))
            once_.push_back(i);
        if (u.traceWanted)
            traced_.push_back(i);
    }
    planned_ = static_cast<int>(once_.size()) * settings.warmup + static_cast<int>(rounds_.size()) * settings.runs +
               static_cast<int>(traced_.size());
    planChecks();
    // Groups of rows that are compared with each other: a program's rows
    // at each CPU count and build, with its serial program's and its twin's.
    auto key = [](const Row &u) {
        const Entry *e = u.entry;
        if (const Entry *twin = e->twin.empty() ? nullptr : findEntry(e->twin))
            e = twin;
        if (!e->serial.empty())
            return e->serial + "/" + std::to_string(u.n);
        return e->row + "/" + std::to_string(u.n);
    };
    std::map<std::string, std::size_t> ids;
    group_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        group_[i] = ids.emplace(key(rows[i]), ids.size()).first->second;
    shuffle_.seed(settings.seed);
}

// The run's number: of how many, where --runs fixes that.
std::string Schedule::count() const
{
    return set_.runs > 0 ? fmt::format("{}/{}", done_ + 1, planned_) : std::to_string(done_ + 1);
}

// The traced runs come last, so their time is kept aside from the start.
double Schedule::tracedCost() const
{
    double ms = 0;
    for (std::size_t i : traced_)
        if (!failed(rows_[i]))
            ms += guess(i) * kTraceCost;
    return ms / 1000;
}

double Schedule::elapsed() const
{
    return hooks_.elapsed ? hooks_.elapsed() : now() - t0_;
}

// A first guess of a row's time before it ran: its program's warm-up at
// more CPUs, scaled as if it did not scale at all (an upper bound).
double Schedule::guess(std::size_t i) const
{
    if (estimate_[i] >= 0)
        return estimate_[i];
    const Row &u = rows_[i];
    for (std::size_t j = 0; j < rows_.size(); ++j) {
        const Row &o = rows_[j];
        if (estimate_[j] >= 0 && o.entry == u.entry && o.build == u.build && o.n == u.n && u.cpus > 0)
            return estimate_[j] * std::max(1.0, static_cast<double>(o.cpus) / u.cpus);
    }
    return meanEstimate();
}

// The mean of the rows' last runs, or half a second before any ran.
double Schedule::meanEstimate() const
{
    double known = 0;
    int seen = 0;
    for (double e : estimate_)
        if (e >= 0) {
            known += e;
            ++seen;
        }
    return seen ? known / seen : kFirstGuessMs;
}

// The rows of the next round: all of them for the first rounds or when
// --runs forces the count; then only those of comparisons not yet within
// the precision target (both rows of each, so that they stay paired).
std::vector<std::size_t> Schedule::activeRows(int round)
{
    std::vector<std::size_t> active;
    for (std::size_t i : rounds_)
        if (runsOn(i))
            active.push_back(i);
    if (set_.runs > 0 || round <= set_.minRounds)
        return active;
    // Only the intervals: the rule reads nothing else of the analysis.
    std::set<std::size_t> open =
        nextRoundRows(compareIntervals(set_, rows_).comparisons, set_.roundShare,
                      [this](std::size_t i) { return guess(i) / 1000; }, set_.budgetSeconds - elapsed() - tracedCost());
    std::vector<std::size_t> still;
    for (std::size_t i : active)
        if (open.count(i))
            still.push_back(i);
    return still;
}

// The order of a round. Adjacent: each group of rows that are compared
// with each other runs together, A B in one round and B A in the next, so
// that a slow stretch of the machine lands on both sides of a comparison;
// the groups themselves are shuffled.
std::vector<std::size_t> Schedule::orderOf(std::vector<std::size_t> rows, int round)
{
    if (set_.order == Order::Random) {
        std::shuffle(rows.begin(), rows.end(), shuffle_);
        return rows;
    }
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t i : rows)
        groups[group_[i]].push_back(i);
    std::vector<std::vector<std::size_t>> list;
    for (auto &g : groups) {
        if (round % 2 == 0)
            std::reverse(g.second.begin(), g.second.end());
        list.push_back(g.second);
    }
    std::shuffle(list.begin(), list.end(), shuffle_);
    std::vector<std::size_t> order;
    for (const auto &g : list)
        order.insert(order.end(), g.begin(), g.end());
    return order;
}

void Schedule::run()
{
    t0_ = now();
    for (int w = 1; w <= set_.warmup; ++w) {
        for (std::size_t i : once_)
            if (!runOne(i, 0, w, fmt::format("warm-up {} of {}", w, set_.warmup)) || cut_)
                return;
        // A pass is over when its last row ran or had failed before.
        ++warmDone_;
    }
    if (!checkRows())
        return;
    const int most = set_.runs > 0 ? set_.runs : kMostRounds;
    for (int round = 1; round <= most; ++round) {
        std::vector<std::size_t> active = activeRows(round);
        if (active.empty())
            break;
        double cost = 0;
        for (std::size_t i : active)
            cost += guess(i) / 1000;
        // The budget: the first round always runs, so that there is a
        // figure; --runs forces its rounds whatever they take.
        if (set_.runs == 0 && round > 1 && elapsed() + cost + tracedCost() > set_.budgetSeconds)
            break;
        std::string what = set_.runs > 0 ? fmt::format("round {} of {}", round, set_.runs)
                                         : fmt::format("round {}, {} row(s)", round, active.size());
        // A run the stop cut short leaves its round incomplete.
        for (std::size_t i : orderOf(active, round))
            if (!runOne(i, round, round, what) || cut_)
                return;
        state_.roundsRun = round;
        if (hooks_.loadWindow)
            state_.rounds.push_back(hooks_.loadWindow());
    }
    roundsOver_ = true;
    for (std::size_t i : traced_)
        if (!traceOne(i))
            return;
}

void Schedule::finishRows()
{
    progress_.done();
    state_.stopSignal = hooks_.stopSignal ? hooks_.stopSignal() : 0;
    if (state_.stopSignal) {
        // The runs left out: not those a row that failed would have had.
        countLeft();
        state_.notRun = 0;
        for (const auto &left : left_)
            state_.notRun += left.second;
    }
    state_.seconds = elapsed();
    for (Row &u : rows_) {
        if (u.status != Status::Pending)
            continue;
        if (state_.stopSignal && !roundsOver_)
            finishStopped(u, state_.roundsRun, state_.stopSignal);
        else
            setStatus(u, timingOnly(u.entry->format) ? Status::TimingOnly : Status::Ok);
        if (state_.stopSignal && u.traceWanted && !u.trace && u.traceNote.empty())
            u.traceNote = "the run was stopped before its traced run";
    }
}

// Seconds left: each row's last run, or the mean of those seen.
double Schedule::secondsLeft() const
{
    double fallback = meanEstimate();
    double ms = 0;
    for (const auto &left : left_)
        ms += (estimate_[left.first] >= 0 ? estimate_[left.first] : fallback) * left.second;
    if (set_.runs == 0)
        return std::max(0.0, set_.budgetSeconds - elapsed());
    return ms / 1000;
}

void Schedule::countLeft()
{
    // Rows that failed run no more; one stopped half-way would have.
    auto stopped = [this](std::size_t i) { return !runsOn(i) && rows_[i].status != Status::Interrupted; };
    left_.clear();
    int warmLeft = set_.warmup - warmDone_;
    for (std::size_t i : once_)
        if (!stopped(i))
            left_[i] += std::max(0, warmLeft);
    for (std::size_t i : rounds_)
        if (!stopped(i) && !roundsOver_)
            left_[i] += std::max(set_.runs > 0 ? set_.runs : set_.minRounds, state_.roundsRun + 1) - roundsDone_[i];
    for (std::size_t i : traced_)
        if (!failed(rows_[i]) && !tracedDone_.count(i))
            left_[i] += 1;
}

bool Schedule::runOne(std::size_t i, int round, int index, const std::string &what)
{
    if (hooks_.stopSignal && hooks_.stopSignal())
        return false;
    Row &u = rows_[i];
    if (!runsOn(i))
        return true;
    countLeft();
    progress_.show(fmt::format("[{}] {}: {}", count(), rowName(set_, u, true), what), secondsLeft());
    Attempt a = launcher_.run(set_, u, false);
    // A run that spanned a stop of the runner (Ctrl-Z) timed the stop too:
    // it is run again, as long as no stop signal says otherwise.
    for (int again = 0; a.child.suspended && again < kSuspendedReruns && !(hooks_.stopSignal && hooks_.stopSignal()); ++again)
        a = launcher_.run(set_, u, false);
    estimate_[i] = a.child.wallMs;
    cut_ = a.judged.outcome == Outcome::Interrupted;
    Run r = runOf(a, round, index);
    if (hooks_.runLoad)
        r.load = hooks_.runLoad();
    record(i, r, a.child);
    ++done_;
    if (round > 0)
        ++roundsDone_[i];
    return true;
}

// Takes a run into its row: the first failure sets the row's status, and a
// row that failed is not run again.
void Schedule::record(std::size_t i, const Run &r, const ChildResult &c)
{
    Row &u = rows_[i];
    std::string name = r.round == 0 ? fmt::format("warm-up {}", r.index) : fmt::format("round {}", r.round);
    u.runs.push_back(r);
    countChecked(u, r.outcome, u.n, name);
    Status s = statusOf(r.outcome);
    // A run cut short by the runner's stop is no fault of the row.
    if (s != Status::Pending && s != Status::Interrupted)
        setStatus(u, s, name + ": " + r.detail);
    if (s != Status::Pending && s != Status::Fail)
        gaveUp_.insert(i);
    // Said once a row: the run's result stands.
    auto once = [&](Note note, const std::string &text) {
        if (said_.insert({i, note}).second)
            u.detail += (u.detail.empty() ? "" : "; ") + name + ": " + text;
    };
    std::string left;
    if (c.leftProcesses)
        left = "left processes behind, killed at its end";
    if (c.outputHeldOpen)
        left += (left.empty() ? "" : "; ") + fmt::format("its output was still open {} s after it ended", kOutputGraceSeconds);
    if (!left.empty())
        once(Note::LeftBehind, left);
    if (!c.escaped.empty()) {
        std::string who;
        for (const std::string &p : c.escaped)
            who += (who.empty() ? "" : ", ") + p;
        once(Note::Escaped, "processes that left its process group, killed at its end: " + who);
    }
    // A program may widen its own CPU affinity; its figures then are not
    // those of the CPUs it was given.
    if (r.started && u.cpus > 0 && r.cpusUsed() > u.cpus + kCpusSlack)
        once(Note::Widened, fmt::format("used {:.2f} CPUs, more than the {} it was allowed", r.cpusUsed(), u.cpus));
}

bool Schedule::runsOn(std::size_t i) const
{
    const Row &u = rows_[i];
    return !failed(u) || (u.status == Status::Fail && !gaveUp_.count(i));
}

// Thread starts and lock traffic, from one run under the trace library. It
// is not timed; a failure shows only as a missing trace.
bool Schedule::traceOne(std::size_t i)
{
    if (hooks_.stopSignal && hooks_.stopSignal())
        return false;
    Row &u = rows_[i];
    tracedDone_.insert(i);
    if (failed(u))
        return true;
    countLeft();
    progress_.show(fmt::format("[{}] {}: traced run", count(), rowName(set_, u, true)), secondsLeft());
    Attempt a = launcher_.run(set_, u, true);
    ++done_;
    Outcome o = a.judged.outcome;
    countChecked(u, o, u.n, "the traced run");
    if (o == Outcome::Fail || o == Outcome::Timeout) {
        // A wrong result is one, traced or not.
        setStatus(u, statusOf(o), "traced run: " + a.judged.detail);
        return true;
    }
    if (o == Outcome::Interrupted) {
        u.traceNote = "the traced run was interrupted";
        return true;
    }
    if (o != Outcome::Pass && o != Outcome::TimingOnly) {
        // It may be the trace library's doing: only the trace is lost.
        u.traceNote = "the traced run did not succeed: " + a.judged.detail;
        return true;
    }
    u.trace = a.trace;
    if (!u.trace)
        u.traceNote = "the traced run wrote no counts";
    return true;
}

} // namespace pc
