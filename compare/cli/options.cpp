// The command line, read in steps: CLI11 declares the options and checks
// their forms; each reader after it turns what was given into Options, in
// the order in which bad usage is reported.
#include "cli/options.h"
#include "cli/read.h"
#include "run/child.h"
#include "run/locate.h"
#include "cli/command.h"
#include "names.h"
#include "run/limits.h"
#include "report/export.h"
#include "run/own_process.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace pc {

namespace {

// Every usage fault goes up as UsageError; nothing in this file catches it, so it reaches
// parseOptions' caller.
[[noreturn]] void usageError(const std::string &message)
{
    throw UsageError(message);
}

const char *const kAbout =
    "Runs the suite's programs, verifies every result against primesieve, and compares\n"
    "them: interleaved rounds of runs, CPU use and context switches of each, how each\n"
    "threaded program scales over CPUs, and its thread and lock traffic in one traced run.";

// Shown under the option list by --help through app.footer.
const char *const kFooter =
    "Families: listers counters pools strided finders commands. Bounds: decimal or 1e6, 2.5e5.\n"
    "--exe-suffix, --prefix and --label apply to the --bin before them.\n"
    "--command NAME='prog --bound {N}' runs a program of your own as a row; {N} is the bound,\n"
    "else the bound and a line end go to its standard input. Its words are split as a shell\n"
    "splits plain words and '' and \"\" quotes, but no shell runs it: no $ expansion, no\n"
    "wildcards, no pipes or redirections (write a script for those).\n"
    "Exit status: 0 every result verified or timed; 1 a wrong result, a failed program or\n"
    "a time-out; 2 bad usage; 3 an output could not be written; 4 out of memory or of file\n"
    "descriptors; 128 + N stopped by signal N (130 Ctrl-C, 129 SIGHUP, 143 SIGTERM).";

// What each choice of --order does, in its help.
const char *gloss(Order o)
{
    switch (o) {
    case Order::Adjacent: return " (the rows of a comparison together, A B then B A)";
    case Order::Random: return "";
    }
    return "";
}

const char *gloss(Estimator e)
{
    // No estimator carries a gloss, so choices lists their names bare.
    switch (e) {
    case Estimator::HodgesLehmann:
    case Estimator::MeanLog:
    case Estimator::LowQuantile: return "";
    }
    return "";
}

// "a, b or c (default a)": an option's choices, each with its gloss.
template <class E>
std::string choices(E byDefault)
{
    // The separators follow the position: three values a, b, c with default b give "a, b or c
    // (default b)"; two give "a or b".
    std::vector<E> all = everyValue<E>();
    std::string s;
    for (std::size_t i = 0; i < all.size(); ++i)
        s += std::string(i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + nameOf(all[i]) + gloss(all[i]);
    return s + " (default " + nameOf(byDefault) + ")";
}

// The texts of the options as given, before they are read.
struct Given {
    // Option texts are kept raw so the readers of cli/read can say what is wrong with each; the
    // vectors hold repeatable options in the order given.
    std::vector<std::string> n, bins, suffixes, prefixes, labels;
    std::string only, skip, scan, cpus, seed, html;
    // readPrecision always reads this, so "5%" is the precision when the option is absent.
    std::string precision = "5%", order, estimator;
    std::string runs, warmup, budget, verifyRuns;
    bool noHtml = false;
    CommandArgs commands;
};

// A value may not look like an option: "--json --quiet" is a mistake.
const CLI::Validator &notOption()
{
    // Static, so one validator serves every option. An empty return means the value is accepted,
    // and an empty value passes; "-" alone is refused.
    static const CLI::Validator v(
        [](std::string &s) { return !s.empty() && s[0] == '-' ? "a value may not begin with '-': " + s : std::string(); },
        "", "not an option");
    return v;
}

void declareSelection(CLI::App &app, Given &g)
{
    app.add_option("--n", g.n,
                   "bound of a family, of one program or of a command: FAMILY=N, PROGRAM=N or NAME=N (repeatable)")
        ->type_name("WHAT=N")->check(notOption());
    app.add_option("--only", g.only, "run only these programs or finder rows (comma-separated)")->check(notOption());
    app.add_option("--skip", g.skip, "leave these out")->check(notOption());
}

void declareRounds(CLI::App &app, Given &g, Options &o)
{
    // Numbers are taken as text and read by cli/read, whose messages say
    // what is wrong with one (units, a fraction, not a number).
    app.add_option("--runs", g.runs, "exactly this many timed rounds, each running every row once "
                                     "(default: as many as --budget allows and --precision needs)")
        ->type_name("INT")->check(notOption());
    app.add_option("--budget", g.budget,
                   fmt::format("seconds for the whole run, warm-ups and traced runs included (default {:g})",
                               kDefaultBudgetSeconds))
        ->type_name("FLOAT")->check(notOption());
    app.add_option("--precision", g.precision, "a comparison is resolved once its 95% interval is within +-P, "
                                               "e.g. 5% or 0.05 (default 5%)")
        ->check(notOption());
    // The strings start at the current values' names, so a value that is not given still parses
    // back to the default; IsMember limits any given one to the listed names.
    g.order = nameOf(o.order);
    g.estimator = nameOf(o.estimator);
    app.add_option("--order", g.order, "order of the rows in a round: " + choices(o.order))
        ->check(CLI::IsMember(everyName<Order>()));
    app.add_option("--estimator", g.estimator, "how ratios and intervals are estimated: " + choices(o.estimator))
        ->check(CLI::IsMember(everyName<Estimator>()));
    app.add_option("--warmup", g.warmup, "untimed runs of each program first (default 1)")
        ->type_name("INT")->check(notOption());
    app.add_option("--verify-runs", g.verifyRuns,
                   fmt::format("untimed runs that check each threaded row's result at a small bound, at its most "
                               "CPUs (a {}th of them at fewer), to catch a race (default {}; 0: none)",
                               kVerifyFewerShare, kDefaultVerifyRuns))
        ->type_name("INT")->check(notOption());
    // Flags written as "--x,!--no-x" set or clear the Options field directly, with no reading step
    // after.
    app.add_flag("--edge-bounds,!--no-edge-bounds", o.edgeBounds,
                 "check each row whose bound is an input at small edge bounds and a prime near its bound first, "
                 "untimed (default on)");
    // The text is read by readSeconds even when it is not given, so the default must read as
    // seconds.
    app.add_option("--timeout", o.timeoutText,
                   fmt::format("seconds before one run is stopped (default {})", kDefaultTimeoutSeconds))
        ->type_name("FLOAT")->check(notOption());
    app.add_option("--cpus", g.cpus, "CPU counts for the threaded programs, e.g. 1,2 or 1-4 (default: 1 and all)")
        ->check(notOption());
    app.add_flag("--trace,!--no-trace", o.trace, "one extra, untimed run of each row counting threads and locks "
                                                 "(default on)");
    app.add_option("--seed", g.seed, "seed of the order of the rows in each round (default: from the clock)");
}

void declareBuilds(CLI::App &app, Given &g)
{
    // CLI11 refuses a folder that does not exist during parsing, before any reader here runs.
    app.add_option("--bin", g.bins, "folder of the programs (default: those installed or built with prime-compare); again for another build")
        ->check(CLI::ExistingDirectory)->check(notOption());
    app.add_option("--exe-suffix", g.suffixes, "appended to the program names of that build (.exe)")->check(notOption());
    app.add_option("--prefix", g.prefixes, "command that starts that build's programs (a Wine loader)")->check(notOption());
    app.add_option("--label", g.labels, "name of that build in the report")->check(notOption());
}

void declareOutputs(CLI::App &app, Given &g, Options &o)
{
    // The page has a default and --no-html: it is declared apart.
    for (const Output &out : kOutputs)
        if (out.stage != Stage::Page)
            app.add_option(out.option, o.outputs[out.option], out.help)->check(notOption());
    app.add_option("--scan", g.scan, "run one family at several bounds: FAMILY=N1,N2,...")->check(notOption());
    app.add_option("--html", g.html, outputOf("--html").help)->check(notOption());
    app.add_flag("--no-html", g.noHtml, "write no report page");
    app.add_flag("--wide", o.wide, "the full table on a terminal of any width");
}

void declareCommands(CLI::App &app, Given &g, Options &o)
{
    app.add_option("--command", g.commands.commands,
                   "a program of your own as a row: NAME=COMMAND, {N} in COMMAND is the bound (else written to "
                   "its standard input); no shell runs it (repeatable)")
        ->type_name("NAME=COMMAND")->check(notOption());
    app.add_option("--format", g.commands.formats,
                   "what command NAME prints: listing (every prime up to N once; default), count (its first "
                   "integer is the number of primes) or timing-only")
        ->type_name("NAME=KIND")->check(notOption());
    app.add_option("--against", g.commands.against,
                   "set command NAME against PROGRAM (the serial program of the same work) at one bound: a "
                   "speedup comparison")
        ->type_name("NAME=PROGRAM")->check(notOption());
    app.add_flag("--list", o.list, "print the programs and default bounds, run nothing");
    app.add_flag("--quiet", o.quiet, "no progress on standard error");
}

// --help prints the help and ends the process; a malformed option is bad
// usage.
void parseCommandLine(CLI::App &app, int argc, char **argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::string help = app.help();
        // Exit 0 only when the whole help is written and flushed; otherwise a message and exit 3,
        // the status the footer gives for an output that could not be written.
        if (std::fwrite(help.data(), 1, help.size(), stdout) == help.size() && std::fflush(stdout) == 0)
            std::exit(0);
        std::fputs("prime-compare: cannot write the help\n", stderr);
        std::exit(3);
    } catch (const CLI::ParseError &e) {
        // Any other CLI11 parse error becomes bad usage carrying CLI11's own message.
        usageError(e.what());
    }
}

// An output is asked for by its option: an empty name is a mistake, not a
// way to leave it out.
void readOutputs(const CLI::App &app, const Given &g, Options &o)
{
    if (app.count("--html") && g.noHtml)
        usageError("--html and --no-html ask for opposite things");
    // The page path is empty with --no-html, the given name with --html, else defaultPagePath().
    o.outputs["--html"] = g.noHtml ? std::string() : app.count("--html") ? g.html : defaultPagePath();
    // A given output with an empty value, such as --json=, is refused rather than read as "no
    // file".
    for (const Output &out : kOutputs)
        if (app.count(out.option) && app[out.option]->as<std::string>().empty())
            usageError(std::string(out.option) + " needs a file name");
    // chartFormat judges the file name, which must end in .svg or .png.
    if (app.count("--chart") && !chartFormat(o.outputs["--chart"]))
        usageError("--chart takes a file ending in .svg or .png");
}

// Each build is a --bin and the --exe-suffix, --prefix and --label after
// it, up to the next --bin; those before any --bin are the default build's.
std::vector<Build> readBuilds(const CLI::App &app, const Given &g)
{
    // One build exists from the start, so options before any --bin fill it, and the first --bin
    // fills it too rather than adding one. With --label a --bin X --prefix w --bin Y, build 0 gets
    // a, X and w, and build 1 gets only Y.
    std::vector<Build> builds(1);
    bool binGiven = false;
    std::size_t iBin = 0, iSuffix = 0, iPrefix = 0, iLabel = 0;
    std::set<std::string> seen;
    // parse_order lists the options in command-line order, so each index walks its vector of
    // values in step with the occurrences of its option.
    for (const CLI::Option *opt : app.parse_order()) {
        std::string name = opt->get_name();
        if (name == "--bin") {
            if (binGiven) {
                builds.emplace_back();
                seen.clear();
            }
            builds.back().bin = g.bins[iBin++];
            binGiven = true;
            continue;
        }
        if (name != "--exe-suffix" && name != "--prefix" && name != "--label")
            continue;
        // seen is cleared at each new --bin, so each build takes each of these options at most
        // once.
        if (!seen.insert(name).second)
            usageError(name + " is given twice for one --bin");
        Build &b = builds.back();
        if (name == "--exe-suffix") {
            b.suffix = g.suffixes[iSuffix++];
        } else if (name == "--label") {
            b.label = g.labels[iLabel++];
            if (b.label.empty())
                usageError("--label needs a name");
        } else {
            b.prefix = loaderCommand(g.prefixes[iPrefix++]);
        }
    }
    // Without any --bin, the default build runs the programs found by ownLocation.
    if (!binGiven)
        builds.front().bin = ownLocation().programs;
    return builds;
}

// A build without a --label is named after its loader, or "native"; two of
// one name are told apart by a number.
void labelBuilds(std::vector<Build> &builds)
{
    std::set<std::string> taken;
    for (Build &b : builds) {
        if (b.label.empty()) {
            // The loader's last path part is used: a prefix whose first word is /usr/bin/wine
            // gives "wine".
            std::string w = b.prefix.empty() ? "native" : b.prefix[0];
            b.label = w.substr(w.rfind('/') == std::string::npos ? 0 : w.rfind('/') + 1);
        }
        std::string base = b.label;
        // Two builds both labelled wine become wine and wine-2; a third becomes wine-3.
        for (int i = 2; taken.count(b.label); ++i)
            b.label = base + "-" + std::to_string(i);
        taken.insert(b.label);
    }
}

} // namespace

Options parseOptions(int argc, char **argv)
{
    Options o;
    Given g;
    CLI::App app(kAbout, "prime-compare");
    app.footer(kFooter);
    app.get_formatter()->column_width(30);
    declareSelection(app, g);
    declareRounds(app, g, o);
    declareBuilds(app, g);
    declareOutputs(app, g, o);
    declareCommands(app, g, o);
    parseCommandLine(app, argc, argv);

    // The commands first: --n, --only and --skip may name them.
    Named named;
    // madeRows points into named.made, so that vector must not be resized after this.
    named.made = makeCommands(g.commands);
    std::vector<const Entry *> madeRows;
    for (const Entry &e : named.made)
        madeRows.push_back(&e);
    named.entries = withCatalog(madeRows);
    // o.n must be filled before shareBounds below, which also sets each command's defaultN before
    // the entries are copied into shared_ptrs, so the copies carry the shared bounds.
    readBounds(g.n, named, o);
    if (app.count("--only"))
        readNames("--only", g.only, named, o.only);
    if (app.count("--skip"))
        readNames("--skip", g.skip, named, o.skip);
    if (app.count("--runs"))
        o.runs = readWhole("--runs", g.runs, 1, kMostRounds);
    if (app.count("--warmup"))
        o.warmup = readWhole("--warmup", g.warmup, 0, kMostWarmups);
    if (app.count("--verify-runs"))
        o.verifyRuns = readWhole("--verify-runs", g.verifyRuns, 0, kMostVerifyRuns);
    if (app.count("--budget"))
        o.budget = readSeconds("--budget", g.budget, kLeastBudgetSeconds);
    // Read whether or not --timeout is given.
    o.timeout = readSeconds("--timeout", o.timeoutText, kLeastTimeoutSeconds);
    if (app.count("--scan"))
        readScan(g.scan, named, o);
    shareBounds(named.made, o.n);
    for (const Entry &e : named.made)
        o.commands.push_back(std::make_shared<const Entry>(e));
    o.cpus = app.count("--cpus") ? cpuList(g.cpus) : defaultCpus();
    // IsMember has already limited g.order and g.estimator to the listed names, so valueNamed
    // finds a value for each.
    o.order = *valueNamed<Order>(g.order);
    o.estimator = *valueNamed<Estimator>(g.estimator);
    // Read whether or not --precision is given, starting from the "5%" in Given.
    o.precision = readPrecision(g.precision);
    o.seedGiven = app.count("--seed") > 0;
    if (o.seedGiven)
        o.seed = readSeed(g.seed);
    readOutputs(app, g, o);
    // readBuilds walks app's parse order, so it runs after the parse, and labelBuilds needs the
    // full list to tell duplicate labels apart.
    o.builds = readBuilds(app, g);
    labelBuilds(o.builds);
    return o;
}

} // namespace pc
