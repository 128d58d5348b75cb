/*
 * Works out what a row's runs add up to: which runs count as timed successes, what status the row
 * ends with, what its checked runs show, and how the row is named. Run outcomes reach a row's
 * status through statusOf and setStatus, and setStatus leaves a row that has already failed as it
 * is. finishStopped relabels the runs of an unfinished round before it sets a status, and
 * countChecked gathers the tallies that verifiedText reports.
 */
#include "model.h"
#include "report/text.h"

#include <fmt/format.h>

#include <cstring>
#include <algorithm>

namespace pc {

bool timedSuccess(const Run &r)
{
    return r.round > 0 && (r.outcome == Outcome::Pass || r.outcome == Outcome::TimingOnly);
}

// With roundsRun 3 and a stop in round 4, a passing run of round 4 becomes Interrupted, so only
// rounds 1 to 3 feed the figures. If no timed success is left, the row is Interrupted.
void finishStopped(Row &row, int roundsRun, int signal)
{
    int kept = 0, timed = 0;
    for (Run &r : row.runs) {
        if (r.round > roundsRun && timedSuccess(r)) {
            r.outcome = Outcome::Interrupted;
            r.detail = fmt::format("round {} was not complete when the run was stopped", r.round);
        }
        kept += timedSuccess(r);
        timed += r.round > 0;
    }
    if (kept == 0)
        setStatus(row, Status::Interrupted, fmt::format("stopped by {} after {} timed run(s)", strsignal(signal), timed));
    else
        setStatus(row, timingOnly(row.entry->format) ? Status::TimingOnly : Status::Ok,
                  fmt::format("an interrupted run (stopped by {} in round {}): figures from the {} complete round(s)",
                              strsignal(signal), roundsRun + 1, roundsRun));
}

// A failed row keeps its status and detail. New detail goes in front of the old: "A" on "B" gives
// "A; B".
void setStatus(Row &row, Status status, const std::string &detail)
{
    if (failed(row))
        return;
    row.status = status;
    if (!detail.empty())
        row.detail = detail + (row.detail.empty() ? "" : "; " + row.detail);
}

// Pass and TimingOnly give Pending, since a success settles nothing about the row by itself.
Status statusOf(Outcome o)
{
    switch (o) {
    case Outcome::Fail: return Status::Fail;
    case Outcome::Error: return Status::Error;
    case Outcome::Timeout: return Status::Timeout;
    case Outcome::Interrupted: return Status::Interrupted;
    case Outcome::Pass:
    case Outcome::TimingOnly: break;
    }
    return Status::Pending;
}

// Only Pass and Fail runs count, and only for a format that has a check. The post-increment test
// is true only for the first wrong run, so that run's label and bound are the ones kept.
void countChecked(Row &u, Outcome o, int64_t n, const std::string &which)
{
    if ((o != Outcome::Pass && o != Outcome::Fail) || formatRule(u.entry->format).check == Check::None)
        return;
    Verified &v = u.verified;
    ++v.runs;
    v.bounds.insert(n);
    if (o == Outcome::Fail && v.wrong++ == 0) {
        v.firstWrong = which;
        v.firstWrongN = n;
    }
}

std::string verifiedText(const Row &u)
{
    const Verified &v = u.verified;
    if (v.runs == 0)
        return "";
    auto many = [](std::size_t k, const char *what) { return fmt::format("{} {}{}", k, what, k == 1 ? "" : "s"); };
    if (v.wrong == 0)
        return fmt::format("verified in {} at {}", many(static_cast<std::size_t>(v.runs), "run"),
                           many(v.bounds.size(), "bound"));
    bool figures = std::any_of(u.runs.begin(), u.runs.end(), timedSuccess);
    return fmt::format("{} of {} runs wrong (the first: {} at N={}), checked at {}{}", v.wrong, v.runs, v.firstWrong,
                       boundText(v.firstWrongN), many(v.bounds.size(), "bound"),
                       figures ? "; its figures are from a failing program" : "");
}

bool failed(const Row &row)
{
    return row.status != Status::Pending && !measured(row);
}

bool measured(const Row &row)
{
    return row.status == Status::Ok || row.status == Status::TimingOnly;
}

// A threaded catalog row is always shown as threaded. A threaded command is shown as threaded only
// if one of its traced rows started a thread, or if none of its rows was traced.
bool shownThreaded(const std::vector<Row> &rows, const Row &row)
{
    if (!row.entry->threaded)
        return false;
    if (!row.entry->isCommand)
        return true;
    bool traced = false;
    for (const Row &o : rows)
        if (o.entry == row.entry && o.trace) {
            if (o.trace->threadStarts > 0)
                return true;
            traced = true;
        }
    return !traced;
}

// The index comes from the row's address, so row must be an element of rows. A row past the
// results' rows gets the empty figures.
const RowFigures &Report::figures(const Row &row) const
{
    static const RowFigures none;
    std::size_t i = static_cast<std::size_t>(&row - rows.data());
    return i < results.rows.size() ? results.rows[i] : none;
}

const std::string &buildLabel(const Settings &set, const Row &row)
{
    static const std::string none = "-";
    if (row.entry->isCommand)
        return none;
    return set.builds[static_cast<std::size_t>(row.build)].label;
}

std::string rowName(const Settings &set, const Row &row, bool withN)
{
    std::string s = row.entry->row;
    if (row.entry->threaded)
        s += fmt::format(" @{}cpu", row.cpus);
    if (set.builds.size() > 1 && !row.entry->isCommand)
        s += " (" + buildLabel(set, row) + ")";
    if (withN)
        s += " N=" + boundText(row.n);
    return s;
}

} // namespace pc
