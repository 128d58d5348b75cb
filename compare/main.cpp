// prime-compare: runs the suite's programs in interleaved rounds, checks
// every result against primesieve, and compares them with the figures that
// explain a difference. main wires the pieces: options, the schedule of
// runs, the judging of each run, and the report.
#include "catalog.h"
#include "child.h"
#include "machine.h"
#include "options.h"
#include "parse.h"
#include "report.h"
#include "verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PRIME_COMPARE_FLAGS
#define PRIME_COMPARE_FLAGS ""
#endif

namespace {

using namespace pc;

// A folder for the run's scratch files (trace counts, chart data), removed
// on every way out that runs destructors: the stop signals are handled, and
// out of memory unwinds to main.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/prime-compare.XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path = buf.data();
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        if (path.empty())
            return;
        if (DIR *d = opendir(path.c_str())) {
            while (struct dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    unlink((path + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::string path;
};

std::string nowIso()
{
    std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return buf;
}

class Progress {
public:
    explicit Progress(bool quiet) : quiet_(quiet), tty_(isatty(2) != 0), t0_(std::chrono::steady_clock::now()) {}

    void show(const std::string &what, double secondsLeft)
    {
        if (quiet_)
            return;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        std::string head = fmt::format("[{:6.1f} s, about {:.0f} s left] ", s, std::max(0.0, secondsLeft));
        if (tty_)
            std::fprintf(stderr, "\r\033[K%s%s", head.c_str(), what.c_str());
        else
            std::fprintf(stderr, "%s%s\n", head.c_str(), what.c_str());
        std::fflush(stderr);
    }

    void done()
    {
        if (!quiet_ && tty_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }

private:
    bool quiet_, tty_;
    std::chrono::steady_clock::time_point t0_;
};

struct Outcome {
    std::string outcome; // pass, fail, timing-only, error, timeout, interrupted
    std::string detail;
    std::optional<double> ownMs;
};

std::string endedText(const ChildResult &c)
{
    if (c.signal)
        return fmt::format("ended by signal {} ({})", c.signal, strsignal(c.signal));
    return fmt::format("exit status {}", c.exitStatus);
}

std::string errExcerpt(const ChildResult &c)
{
    std::string e = c.err;
    while (!e.empty() && (e.back() == '\n' || e.back() == '\r'))
        e.pop_back();
    return e.empty() ? std::string() : ": " + printable(e, 120);
}

// A time the program cannot have measured: negative, not a number, or
// longer than its own process lived.
std::optional<Outcome> impossible(const std::optional<double> &ms, const ChildResult &c)
{
    if (!ms || (std::isfinite(*ms) && *ms >= 0 && *ms <= c.wallMs + 1000))
        return std::nullopt;
    return Outcome{"fail", fmt::format("impossible time: {:g} ms reported by a run of {:.0f} ms", *ms, c.wallMs), {}};
}

// Judges one finished run of a row.
Outcome judge(const Entry &e, int64_t n, const ChildResult &c, ListingCheck *listing, const TextCollect &text,
              const std::string &timeoutText)
{
    if (!c.started)
        return {"error", "cannot start: " + c.startError, {}};
    if (c.interrupted)
        return {"interrupted", std::string("stopped by ") + strsignal(stopSignal()), {}};
    if (c.timedOut)
        return {"timeout", "timed out after " + timeoutText + " s", {}};
    if (listing) {
        Verdict v = listing->finish();
        if (c.stoppedByReader)
            return {"fail", v.detail, {}};
        if (c.signal || c.exitStatus != 0)
            return {"error", endedText(c) + errExcerpt(c), {}};
        if (!listing->error.empty())
            return {"error", listing->error, {}};
        if (auto bad = impossible(listing->ownMs, c))
            return *bad;
        return {v.pass ? "pass" : "fail", v.detail, listing->ownMs};
    }
    if (text.overflow)
        return {"fail", "printed more than 1 MiB, which is no text of this program", {}};
    if (c.signal || c.exitStatus != 0)
        return {"error",
                endedText(c) + (text.text.empty() ? "" : ", printed \"" + printable(text.text, 60) + "\"") +
                    errExcerpt(c),
                {}};
    Parsed p = parseOutput(e.format, text.text, e.row);
    if (!p.ok)
        return {"error", p.error, {}};
    if (auto bad = impossible(p.ownMs, c))
        return *bad;
    Outcome o{"timing-only", "", p.ownMs};
    Verdict v;
    switch (e.format) {
    case Format::TallyLabelled:
    case Format::TallyBare:
        v = verifyCount(*p.count, primeFacts(static_cast<uint64_t>(n)).count);
        break;
    case Format::FinderLine:
        v = verifyFinder(p.finder, primeFacts(static_cast<uint64_t>(n)));
        break;
    default:
        return o;
    }
    o.outcome = v.pass ? "pass" : "fail";
    o.detail = v.detail;
    return o;
}

Launch launchFor(const Build &b, const Unit &u, const Options &opt)
{
    const Entry &e = *u.entry;
    Launch l;
    l.argv = b.prefix;
    l.argv.push_back(b.bin + "/" + e.program + b.suffix);
    l.timeoutSeconds = opt.timeout;
    l.cpus = u.cpus;
    switch (e.feed) {
    case Feed::Argument:
        l.argv.push_back(std::to_string(u.n));
        break;
    case Feed::Stdin:
        l.input = std::to_string(u.n) + "\n";
        break;
    case Feed::StdinPause:
        // The bound, then a key for the pause; the end of input follows.
        l.input = std::to_string(u.n) + "\n\n";
        break;
    case Feed::Fixed:
        break;
    }
    if (e.format == Format::FinderLine)
        l.argv.insert(l.argv.end(), {"--only", e.row});
    return l;
}

struct Executed {
    Outcome outcome;
    ChildResult child;
};

Executed execute(const Launch &l, const Unit &u, const std::string &timeoutText)
{
    const Entry &e = *u.entry;
    std::optional<ListingCheck> listing;
    if (e.format == Format::SpaceListing || e.format == Format::BlocksListing)
        listing.emplace(static_cast<uint64_t>(u.n), e.format == Format::BlocksListing);
    TextCollect text;
    OutputReader &reader = listing ? static_cast<OutputReader &>(*listing) : text;
    Executed x;
    x.child = runChild(l, reader);
    x.outcome = judge(e, u.n, x.child, listing ? &*listing : nullptr, text, timeoutText);
    return x;
}

Run runOf(const Executed &x, int round, int index)
{
    const ChildResult &c = x.child;
    Run r;
    r.round = round;
    r.index = index;
    r.outcome = x.outcome.outcome;
    r.detail = x.outcome.detail;
    r.ownMs = x.outcome.ownMs;
    r.wallMs = c.wallMs;
    r.userMs = c.userMs;
    r.sysMs = c.sysMs;
    r.peakKiB = c.peakKiB;
    r.voluntarySwitches = c.voluntarySwitches;
    r.involuntarySwitches = c.involuntarySwitches;
    r.migrations = c.migrations;
    r.cycles = c.cycles;
    r.instructions = c.instructions;
    r.cacheMisses = c.cacheMisses;
    r.exitStatus = c.started ? c.exitStatus : -1;
    r.signal = c.signal;
    r.timedOut = c.timedOut;
    r.leftProcesses = c.leftProcesses;
    return r;
}

// Takes a run into its row: the first failure sets the row's status, and a
// row that failed is not run again.
void record(Unit &u, const Run &r, const ChildResult &c)
{
    std::string name = r.round == 0 ? fmt::format("warm-up {}", r.index) : fmt::format("round {}", r.round);
    u.runs.push_back(r);
    if (r.outcome == "fail")
        u.status = kFail;
    else if (r.outcome == "error")
        u.status = kError;
    else if (r.outcome == "timeout")
        u.status = kTimeout;
    else if (r.outcome == "interrupted")
        u.status = kInterrupted;
    if (!u.status.empty())
        u.detail = name + ": " + r.detail + (u.detail.empty() ? "" : "; " + u.detail);
    // Said once a row: the run's result stands.
    std::string note;
    if (c.leftProcesses)
        note = name + ": left processes behind, killed at its end";
    if (c.outputHeldOpen)
        note += (note.empty() ? name + ": " : "; ") + "its output was still open 1 s after it ended";
    if (!note.empty() && u.detail.find(" processes behind") == std::string::npos &&
        u.detail.find("still open") == std::string::npos)
        u.detail += (u.detail.empty() ? "" : "; ") + note;
}

bool failed(const Unit &u)
{
    return !u.status.empty();
}

// thread_starts=S lock_acquisitions=A contended=C lock_wait_ns=W
std::optional<Trace> readTrace(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    Trace t;
    long long ns = 0;
    if (std::sscanf(line.c_str(), "thread_starts=%ld lock_acquisitions=%ld contended=%ld lock_wait_ns=%lld",
                    &t.threadStarts, &t.lockAcquisitions, &t.contended, &ns) != 4)
        return std::nullopt;
    t.lockWaitMs = static_cast<double>(ns) / 1e6;
    return t;
}

bool sanitized(const Build &b)
{
    for (const auto &kv : b.info)
        if (kv.second.find("-fsanitize") != std::string::npos)
            return true;
    return false;
}

void printList()
{
    std::printf("%-10s %-26s %-18s %-10s %-9s %s\n", "family", "row", "program", "N", "threads", "bound from");
    for (const Entry &e : catalog()) {
        const char *feed = e.feed == Feed::Argument     ? "argument"
                           : e.feed == Feed::Stdin      ? "standard input"
                           : e.feed == Feed::StdinPause ? "standard input, then a key"
                                                        : "its own (fixed)";
        std::printf("%-10s %-26s %-18s %-10lld %-9s %s%s%s\n", familyName(e.family), e.row.c_str(), e.program.c_str(),
                    static_cast<long long>(e.defaultN), e.threaded ? "threaded" : "serial", feed,
                    timingOnly(e.format) ? ", timing only" : "",
                    e.format == Format::FinderLine ? ", as finders-try N --only ROW" : "");
    }
}

// Writes a file whole: beside it first, then renamed over it, so that a
// failure leaves no half-written file; devices and pipes are written as
// they are.
bool writeFile(const std::string &path, const std::string &content, std::string &why)
{
    struct stat st;
    bool regular = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    std::string target = regular ? path + ".partial" : path;
    FILE *f = std::fopen(target.c_str(), "wb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    ok = std::fflush(f) == 0 && ok;
    int e = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        why = std::strerror(e ? e : errno);
        if (regular)
            std::remove(target.c_str());
        return false;
    }
    if (regular && std::rename(target.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        std::remove(target.c_str());
        return false;
    }
    return true;
}

// The rows: each selected program of each build at each bound, the
// threaded ones at each CPU count, the serial ones at all CPUs. A program
// that is nowhere to be found is bad usage.
void planRows(const Options &opt, Report &rep)
{
    std::vector<int64_t> scanNs = opt.scan ? opt.scanNs : std::vector<int64_t>{0};
    bool anyPresent = false, anySelected = false;
    for (int64_t scanN : scanNs)
        for (const Entry &e : catalog()) {
            if (opt.scan && (e.family != opt.scanFamily || e.feed == Feed::Fixed))
                continue;
            if (!opt.only.empty() && !opt.only.count(e.row) && !opt.only.count(e.program))
                continue;
            if (opt.skip.count(e.row) || opt.skip.count(e.program))
                continue;
            anySelected = true;
            auto given = opt.n.find(e.row);
            int64_t n = e.feed == Feed::Fixed ? e.defaultN
                        : opt.scan             ? scanN
                        : given != opt.n.end() ? given->second
                                               : e.defaultN;
            std::vector<int> cpus = e.threaded ? opt.cpus : std::vector<int>{rep.cores};
            for (int k : cpus)
                for (std::size_t b = 0; b < rep.builds.size(); ++b) {
                    Unit u;
                    u.entry = &e;
                    u.build = static_cast<int>(b);
                    u.n = n;
                    u.cpus = k;
                    const Build &build = rep.builds[b];
                    std::string path = build.bin + "/" + e.program + build.suffix;
                    if (access(path.c_str(), F_OK) != 0) {
                        u.status = kMissing;
                    } else {
                        anyPresent = true;
                        // Through a loader the file need not be executable itself.
                        if (build.prefix.empty() && access(path.c_str(), X_OK) != 0) {
                            u.status = kError;
                            u.detail = path + " is not executable";
                        }
                    }
                    rep.units.push_back(u);
                }
        }
    if (!anySelected)
        usageError(opt.scan ? "the scanned family has no program left to run" : "no program selected");
    if (!anyPresent) {
        std::string folders;
        for (const Build &b : rep.builds)
            folders += (folders.empty() ? "" : ", ") + b.bin;
        usageError("none of the selected programs is in " + folders);
    }
}

// The runs themselves: warm-ups of each program, then the timed rounds,
// then one traced run of each.
class Schedule {
public:
    Schedule(const Options &opt, Report &rep, const std::string &tempDir)
        : opt_(opt), rep_(rep), tempDir_(tempDir), progress_(opt.quiet), estimate_(rep.units.size(), -1)
    {
        for (std::size_t i = 0; i < rep.units.size(); ++i) {
            const Unit &u = rep.units[i];
            if (failed(u))
                continue;
            rounds_.push_back(i);
            bool largest = true;
            for (const Unit &o : rep.units)
                if (o.entry == u.entry && o.build == u.build && o.n == u.n && o.cpus > u.cpus)
                    largest = false;
            if (largest)
                once_.push_back(i);
        }
        traceLib_ = runnerDir() + "/prime-trace.so";
        bool libThere = access(traceLib_.c_str(), R_OK) == 0;
        for (std::size_t i : once_) {
            Unit &u = rep.units[i];
            const Build &b = rep.builds[static_cast<std::size_t>(u.build)];
            if (!opt.trace)
                u.traceNote = "--no-trace";
            else if (!b.prefix.empty())
                u.traceNote = "run through a loader";
            else if (sanitized(b))
                u.traceNote = "a sanitizer build, whose runtime must be loaded first";
            else if (!libThere)
                u.traceNote = traceLib_ + " is missing";
            else
                traced_.push_back(i);
        }
        planned_ = static_cast<int>(once_.size()) * opt.warmup + static_cast<int>(rounds_.size()) * opt.runs +
                   static_cast<int>(traced_.size());
    }

    void run()
    {
        LoadWatch watch;
        // A moment of quiet before the first run shows what else the
        // machine is doing.
        usleep(200000);
        rep_.before = watch.next();
        for (int w = 1; w <= opt_.warmup; ++w)
            for (std::size_t i : once_)
                if (!runOne(i, 0, w, fmt::format("warm-up {} of {}", w, opt_.warmup)))
                    return;
        // Every row once a round, in an order that changes from round to
        // round, so that a drift of the machine lands on all rows alike.
        std::mt19937 shuffle(rep_.seed);
        for (int round = 1; round <= opt_.runs; ++round) {
            std::vector<std::size_t> order = rounds_;
            std::shuffle(order.begin(), order.end(), shuffle);
            for (std::size_t i : order)
                if (!runOne(i, round, round, fmt::format("round {} of {}", round, opt_.runs)))
                    return;
            rep_.rounds.push_back(watch.next());
        }
        for (std::size_t i : traced_)
            if (!traceOne(i))
                return;
    }

    void finishRows()
    {
        progress_.done();
        rep_.stopSignal = stopSignal();
        if (rep_.stopSignal)
            rep_.notRun = planned_ - done_;
        for (Unit &u : rep_.units) {
            if (!u.status.empty())
                continue;
            int timed = 0;
            for (const Run &r : u.runs)
                timed += r.round > 0;
            if (rep_.stopSignal && timed < opt_.runs) {
                u.status = kInterrupted;
                u.detail = fmt::format("stopped by {} after {} timed run(s)", strsignal(rep_.stopSignal), timed);
            } else {
                u.status = timingOnly(u.entry->format) ? kTimingOnly : kOk;
            }
        }
    }

private:
    // Seconds left: each row's last run, or the mean of those seen.
    double secondsLeft() const
    {
        double known = 0;
        int seen = 0;
        for (double e : estimate_)
            if (e >= 0) {
                known += e;
                ++seen;
            }
        double fallback = seen ? known / seen : 500;
        double ms = 0;
        for (const auto &left : left_)
            ms += (estimate_[left.first] >= 0 ? estimate_[left.first] : fallback) * left.second;
        return ms / 1000;
    }

    void countLeft()
    {
        left_.clear();
        int warmLeft = opt_.warmup - warmDone_;
        for (std::size_t i : once_)
            if (!failed(rep_.units[i]))
                left_[i] += std::max(0, warmLeft);
        for (std::size_t i : rounds_)
            if (!failed(rep_.units[i]))
                left_[i] += opt_.runs - roundsDone_[i];
        for (std::size_t i : traced_)
            if (!failed(rep_.units[i]) && !tracedDone_.count(i))
                left_[i] += 1;
    }

    bool runOne(std::size_t i, int round, int index, const std::string &what)
    {
        if (stopSignal())
            return false;
        Unit &u = rep_.units[i];
        if (failed(u))
            return true;
        countLeft();
        progress_.show(fmt::format("[{}/{}] {}: {}", done_ + 1, planned_, unitName(rep_, u, true), what),
                       secondsLeft());
        Executed x = execute(launchFor(rep_.builds[static_cast<std::size_t>(u.build)], u, opt_), u, opt_.timeoutText);
        estimate_[i] = x.child.wallMs;
        record(u, runOf(x, round, index), x.child);
        ++done_;
        if (round == 0 && i == once_.back())
            ++warmDone_;
        if (round > 0)
            ++roundsDone_[i];
        return true;
    }

    // Thread starts and lock traffic, from one run under the trace
    // library. It is not timed; a failure shows only as a missing trace.
    bool traceOne(std::size_t i)
    {
        if (stopSignal())
            return false;
        Unit &u = rep_.units[i];
        tracedDone_.insert(i);
        if (failed(u))
            return true;
        countLeft();
        progress_.show(fmt::format("[{}/{}] {}: traced run", done_ + 1, planned_, unitName(rep_, u, true)),
                       secondsLeft());
        std::string out = fmt::format("{}/trace{}.txt", tempDir_, i);
        Launch l = launchFor(rep_.builds[static_cast<std::size_t>(u.build)], u, opt_);
        l.counters = false;
        const char *pre = std::getenv("LD_PRELOAD");
        l.env = {"LD_PRELOAD=" + traceLib_ + (pre && *pre ? std::string(" ") + pre : std::string()),
                 "PRIME_TRACE_OUT=" + out};
        Executed x = execute(l, u, opt_.timeoutText);
        ++done_;
        if (x.outcome.outcome != "pass" && x.outcome.outcome != "timing-only") {
            if (!stopSignal())
                u.traceNote = "the traced run did not succeed: " + x.outcome.detail;
            return true;
        }
        u.trace = readTrace(out);
        if (!u.trace)
            u.traceNote = "the traced run wrote no counts";
        return true;
    }

    const Options &opt_;
    Report &rep_;
    std::string tempDir_, traceLib_;
    Progress progress_;
    std::vector<double> estimate_;
    std::vector<std::size_t> once_, rounds_, traced_;
    std::map<std::size_t, int> roundsDone_, left_;
    std::set<std::size_t> tracedDone_;
    int planned_ = 0, done_ = 0, warmDone_ = 0;
};

int run(int argc, char **argv)
{
    Options opt = parseOptions(argc, argv);
    if (opt.list) {
        printList();
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 3;
    }
    installStopHandlers();
    Report rep;
    rep.started = nowIso();
    rep.runs = opt.runs;
    rep.warmup = opt.warmup;
    rep.timeoutSeconds = opt.timeout;
    rep.cpus = opt.cpus;
    rep.trace = opt.trace;
    rep.scan = opt.scan;
    rep.seed = opt.seedGiven ? opt.seed : static_cast<unsigned>(std::random_device{}());
    rep.builds = opt.builds;
    for (Build &b : rep.builds)
        b.info = buildInfo(b.bin);
    rep.machine = machineInfo();
    rep.cores = static_cast<int>(allowedCpus().size());
#if defined(__clang__)
    rep.runnerCompiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    rep.runnerCompiler = std::string("gcc ") + __VERSION__;
#endif
    rep.runnerFlags = PRIME_COMPARE_FLAGS;
    planRows(opt, rep);
    // Made after the last usage error, which exits without unwinding.
    TempDir temp;
    if (temp.path.empty()) {
        std::fprintf(stderr, "prime-compare: cannot make a folder for its scratch files: %s\n", std::strerror(errno));
        return 3;
    }

    Schedule schedule(opt, rep, temp.path);
    schedule.run();
    schedule.finishRows();
    finish(rep);

    // The report: the table, then every file asked for, whatever failed
    // before. Signals that come now change nothing.
    int status = resultStatus(rep);
    bool lost = false;
    std::string table = formatTable(rep);
    errno = 0;
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "prime-compare: cannot write the table: %s\n", std::strerror(errno));
        lost = true;
    }
    struct File {
        const std::string &path;
        const char *what;
        std::string (*format)(const Report &);
    } files[] = {{opt.json, "JSON", formatJson}, {opt.csv, "CSV", formatCsv}, {opt.markdown, "Markdown", formatMarkdown}};
    for (const File &f : files) {
        std::string why;
        if (!f.path.empty() && !writeFile(f.path, f.format(rep), why)) {
            std::fprintf(stderr, "prime-compare: cannot write the %s file %s: %s\n", f.what, f.path.c_str(), why.c_str());
            lost = true;
        }
    }
    if (!opt.chart.empty()) {
        std::vector<std::string> written;
        std::string message;
        if (!drawCharts(rep, opt.chart, temp.path, written, message)) {
            std::fprintf(stderr, "prime-compare: %s\n", message.c_str());
            lost = true;
        }
    }
    // A stop signal that came while the report was written ends in its status too.
    if (stopSignal())
        return 128 + stopSignal();
    return lost ? 3 : status;
}

} // namespace

int main(int argc, char **argv)
{
    fillStandardDescriptors();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("prime-compare: out of memory\n", stderr);
        return 4;
    }
}
