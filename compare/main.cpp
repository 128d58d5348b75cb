// prime-compare: runs the suite's programs in interleaved rounds, checks
// every result against primesieve, and compares them with the figures that
// explain a difference. main only wires the pipeline: options, plan,
// schedule, analysis, outputs.
#include "analysis/analysis.h"
#include "run/child.h"
#include "run/launcher.h"
#include "run/locate.h"
#include "run/limits.h"
#include "run/machine.h"
#include "cli/options.h"
#include "report/files.h"
#include "run/plan.h"
#include "report/publish.h"
#include "run/schedule.h"

#include <cstdio>
#include <new>
#include <unistd.h>

#ifndef PRIME_COMPARE_FLAGS
#define PRIME_COMPARE_FLAGS ""
#endif

namespace {

using namespace pc;

int listCatalog(const Options &opt)
{
    std::vector<const Entry *> commands;
    for (const auto &e : opt.commands)
        commands.push_back(e.get());
    std::string text = catalogListing(commands);
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    std::fputs("prime-compare: cannot write the list of programs\n", stderr);
    return 3;
}

int run(int argc, char **argv)
{
    Options opt = parseOptions(argc, argv);
    if (opt.list)
        return listCatalog(opt);
    installStopHandlers();
    Scratch scratch;
    Report rep;
    rep.settings = makeSettings(opt, PRIME_COMPARE_FLAGS, shellCommand(argc, argv), scratch.path());
    planRows(opt, rep);
    std::string traceLib = ownLocation().programs + "/prime-trace.so";
    checkOutputPaths(outputPaths(rep.settings), neededFiles(rep, traceLib));

    planTrace(opt, rep, traceLib, scratch.problem());
    ChildLauncher launcher(opt.timeout, opt.timeoutText, scratch.path(), traceLib);
    TerminalProgress progress(opt.quiet);
    // A moment of quiet before the first run shows what else the machine
    // is doing.
    LoadWatch watch;
    usleep(kQuietBeforeMs * 1000);
    rep.state.before = watch.next();
    // Each run's own stretch: the load is part of its measurement.
    LoadWatch perRun;
    Schedule schedule(rep.settings, rep.rows, rep.state, launcher, progress,
                      {stopSignal, [&watch] { return watch.next(); }, [&perRun] { return perRun.next(); }, nullptr});
    schedule.run();
    schedule.finishRows();
    analyse(rep);
    return publish(rep, stopSignal);
}

} // namespace

int main(int argc, char **argv)
{
    fillStandardDescriptors();
    try {
        return run(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "prime-compare: %s\n(prime-compare --help shows the options)\n", e.what());
        return 2;
    } catch (const std::bad_alloc &) {
        std::fputs("prime-compare: out of memory\n", stderr);
        return 4;
    } catch (const OutOfDescriptors &e) {
        std::fprintf(stderr, "prime-compare: %s\n", e.what());
        return 4;
    }
}
