// A report made in the test, and a launcher that pretends: each run of a
// row takes the time its script gives, so that the schedule, the analysis
// and the exporters are tested in-process, quickly and deterministically.
#ifndef PRIME_COMPARE_TEST_SCRIPTED_H
#define PRIME_COMPARE_TEST_SCRIPTED_H

#include "run/launcher.h"
#include "model.h"
#include "run/schedule.h"

#include <functional>
#include <string>
#include <vector>

namespace pctest {

// A report of one native build with the given rows (catalog row names,
// with their CPU counts); no row has run yet.
pc::Report reportOf(const std::vector<std::pair<std::string, int>> &rows, int runs = 3, int warmup = 1);

struct Call {
    std::string row; // rowName of the row run
    bool traced = false;
    int64_t n = 0;   // the bound it ran at
};

class ScriptedLauncher : public pc::Launcher {
public:
    // script(row, call index from 0): the attempt; the default passes in
    // 100 ms of wall time and reported time.
    std::function<pc::Attempt(const pc::Row &, int)> script;
    // load(row, call index): the machine's load during that run; none:
    // runs are not watched.
    std::function<pc::LoadWindow(const pc::Row &, int)> load;
    std::vector<Call> calls;
    const pc::Row *last = nullptr; // the row of the last call
    double seconds = 0; // the wall time of every run so far
    pc::Attempt run(const pc::Settings &settings, const pc::Row &row, bool traced) override;
};

// A passing attempt that took ms, reported as ms too.
pc::Attempt passed(double ms);

class SilentProgress : public pc::Progress {
public:
    std::vector<std::string> shown;
    bool finished = false;
    void show(const std::string &what, double) override { shown.push_back(what); }
    void done() override { finished = true; }
};

// Runs the whole schedule and the analysis; stopAfter > 0 sends SIGINT
// after that many runs.
void runAll(pc::Report &report, ScriptedLauncher &launcher, int stopAfter = 0);

} // namespace pctest

#endif
