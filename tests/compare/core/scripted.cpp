/*
 * Builds in-process test reports and a launcher that fakes runs, so the real schedule and analysis
 * can be driven without starting programs. reportOf fills fixed settings and one build, then adds
 * one unrun row per catalog name. ScriptedLauncher::run logs each call, takes its attempt from the
 * script or a 100 ms pass, and adds the attempt's wall time to a running total. runAll ties the
 * hooks' stop signal, elapsed time and load to that call log and total, then runs the schedule,
 * finishes its rows and analyses the report, in that order.
 */
#include "scripted.h"
#include "analysis/analysis.h"
#include "run/plan.h"

#include <csignal>

namespace pctest {

pc::Report reportOf(const std::vector<std::pair<std::string, int>> &rows, int runs, int warmup)
{
    pc::Report rep;
    rep.settings.runs = runs;
    rep.settings.estimator = pc::Estimator::HodgesLehmann;
    rep.settings.warmup = warmup;
    // The checks apart from timing are tested on their own.
    rep.settings.verifyRuns = 0;
    rep.settings.edgeBounds = false;
    rep.settings.seed = 7;
    rep.settings.cores = 2;
    rep.settings.cpus = {1, 2};
    pc::Build b;
    b.label = "native";
    b.bin = "/nonexistent";
    rep.settings.builds.push_back(b);
    for (const auto &r : rows) {
        pc::Row u;
        u.entry = pc::findEntry(r.first);
        // Each row runs at its catalog entry's default bound.
        u.n = u.entry->defaultN;
        u.cpus = r.second;
        rep.rows.push_back(u);
    }
    return rep;
}

pc::Attempt passed(double ms)
{
    pc::Attempt a;
    a.judged.outcome = pc::Outcome::Pass;
    a.judged.ownMs = ms;
    a.child.started = true;
    a.child.exitStatus = 0;
    a.child.wallMs = ms;
    a.child.userMs = ms;
    return a;
}

pc::Attempt ScriptedLauncher::run(const pc::Settings &settings, const pc::Row &row, bool traced)
{
    // Read before the push, so the first call is index 0.
    int k = static_cast<int>(calls.size());
    calls.push_back({pc::rowName(settings, row), traced, row.n});
    last = &row;
    pc::Attempt a = script ? script(row, k) : passed(100);
    // Only a traced pass that the script gave no trace gets these fixed figures; a script's own
    // trace is kept.
    if (traced && a.judged.outcome == pc::Outcome::Pass && !a.trace)
    {
        a.trace = pc::Trace();
        a.trace->threadStarts = 4;
        a.trace->lockAcquisitions = 10;
        a.trace->contended = 1;
        a.trace->lockWaitMs = 0.5;
    }
    // A default 100 ms pass adds 0.1 s here, which the elapsed hook reports to the schedule.
    seconds += a.child.wallMs / 1000;
    return a;
}

void runAll(pc::Report &rep, ScriptedLauncher &launcher, int stopAfter)
{
    SilentProgress progress;
    pc::ScheduleHooks hooks;
    hooks.stopSignal = [&] {
        // With stopAfter 3, the schedule sees SIGINT once three calls have been logged; 0 never
        // stops it.
        return stopAfter > 0 && static_cast<int>(launcher.calls.size()) >= stopAfter ? SIGINT : 0;
    };
    hooks.elapsed = [&] { return launcher.seconds; };
    if (launcher.load)
        hooks.runLoad = [&] { return launcher.load(*launcher.last, static_cast<int>(launcher.calls.size()) - 1); };
    pc::Schedule schedule(rep.settings, rep.rows, rep.state, launcher, progress, hooks);
    schedule.run();
    schedule.finishRows();
    pc::analyse(rep);
}

} // namespace pctest
