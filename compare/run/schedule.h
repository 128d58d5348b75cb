// The schedule of a run: warm-ups, then the checks apart from timing (each
// checked row at its edge bounds, near its bound, and in many short
// verification runs), then timed rounds in which every row runs once in an
// order that changes from round to round, then one traced run of each row
// that gets one. It runs rows through a Launcher, so that the
// tests can drive it with canned results.
#ifndef PRIME_COMPARE_SCHEDULE_H
#define PRIME_COMPARE_SCHEDULE_H

#include "run/launcher.h"
#include "model.h"

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pc {

// Where the schedule says what it is doing.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void show(const std::string &what, double secondsLeft) = 0;
    virtual void done() = 0;
};

// Progress on standard error: one line rewritten on a terminal, a line a
// run elsewhere, nothing when quiet.
class TerminalProgress : public Progress {
public:
    explicit TerminalProgress(bool quiet);
    void show(const std::string &what, double secondsLeft) override;
    void done() override;

private:
    bool quiet_, tty_;
    double t0_;
};

struct ScheduleHooks {
    std::function<int()> stopSignal;          // non-zero: stop before the next run
    std::function<LoadWindow()> loadWindow;   // the machine's load since the last call
    // The same, called after each run that is not traced: the run's load
    // (a watch of its own, apart from loadWindow's).
    std::function<LoadWindow()> runLoad;
    std::function<double()> elapsed;          // seconds since the run began (default: the clock)
};

class Schedule {
public:
    // Reads the settings; writes the rows (their runs and status) and the
    // run state.
    Schedule(const Settings &settings, std::vector<Row> &rows, RunState &state, Launcher &launcher,
             Progress &progress, ScheduleHooks hooks);
    // Every run of the plan, until the end or a stop signal.
    void run();
    // Each row's final status: ok or timing-only where nothing went wrong,
    // interrupted where a stop cut its rounds short.
    void finishRows();

private:
    double secondsLeft() const;
    double elapsed() const;
    std::string count() const;
    double guess(std::size_t i) const;
    double meanEstimate() const;
    double tracedCost() const;
    std::vector<std::size_t> activeRows(int round);
    std::vector<std::size_t> orderOf(std::vector<std::size_t> rows, int round);
    void countLeft();
    bool runOne(std::size_t i, int round, int index, const std::string &what);
    bool traceOne(std::size_t i);
    void record(std::size_t i, const Run &run, const ChildResult &child);
    // A row runs on while nothing went wrong, or only its results did: a
    // wrong program is still timed, so that its figures are there.
    bool runsOn(std::size_t i) const;

    // The checks apart from timing (checks.cpp).
    struct Checks {
        std::vector<int64_t> edges;
        int64_t near = 0;       // 0: none
        int64_t verifyN = 0;
        int verifyRuns = 0;
    };
    void planChecks();
    bool checkRows();
    bool checkOne(std::size_t i, int64_t n, const std::string &which, const std::string &what);

    // The notes a row gets once, whichever run gives cause.
    enum class Note { LeftBehind, Escaped, Widened };

    const Settings &set_;
    std::vector<Row> &rows_;
    RunState &state_;
    Launcher &launcher_;
    Progress &progress_;
    ScheduleHooks hooks_;
    std::vector<double> estimate_;
    std::vector<std::size_t> once_, rounds_, traced_;
    std::map<std::size_t, int> roundsDone_, left_;
    std::set<std::size_t> tracedDone_;
    std::set<std::size_t> gaveUp_; // rows with a wrong result that then failed otherwise
    std::map<std::size_t, Checks> checks_;
    double checkSeconds_ = 0;
    std::set<std::pair<std::size_t, Note>> said_;
    int planned_ = 0, done_ = 0, warmDone_ = 0;
    std::vector<std::size_t> group_; // a row's group of rows compared with each other
    std::mt19937 shuffle_;
    double t0_ = 0;
    bool roundsOver_ = false;
    bool cut_ = false; // the last run was stopped by a stop signal
};

} // namespace pc

#endif
