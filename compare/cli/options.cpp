#include "cli/options.h"
#include "run/child.h"
#include "run/locate.h"
#include "cli/command.h"
#include "report/export.h"
#include "suite/parse.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace pc {

namespace {

[[noreturn]] void usageError(const std::string &message)
{
    throw UsageError(message);
}

const char *const kAbout =
    "Runs the suite's programs, verifies every result against primesieve, and compares\n"
    "them: interleaved rounds of runs, CPU use and context switches of each, how each\n"
    "threaded program scales over CPUs, and its thread and lock traffic in one traced run.";

const char *const kFooter =
    "Families: listers counters pools strided finders commands. Bounds: decimal or 1e6, 2.5e5.\n"
    "--exe-suffix, --prefix and --label apply to the --bin before them.\n"
    "--command NAME='prog --bound {N}' runs a program of your own as a row; {N} is the bound,\n"
    "else the bound and a line end go to its standard input. Its words are split as a shell\n"
    "splits plain words and '' and \"\" quotes, but no shell runs it: no $ expansion, no\n"
    "wildcards, no pipes or redirections (write a script for those).\n"
    "Exit status: 0 every result verified or timed; 1 a wrong result, a failed program or\n"
    "a time-out; 2 bad usage; 3 an output could not be written; 4 out of memory;\n"
    "128 + N stopped by signal N (130 Ctrl-C, 129 SIGHUP, 143 SIGTERM).";

std::vector<std::string> splitList(const std::string &s, const std::string &what)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (!s.empty() && s.back() == ',')
        parts.push_back("");
    if (parts.empty() || std::find(parts.begin(), parts.end(), "") != parts.end())
        usageError(what + " takes a list of names separated by commas, with no empty name: \"" + s + "\"");
    return parts;
}

int64_t bound(const std::string &value, Family f, const std::string &what)
{
    int64_t v = 0;
    if (!parseBound(value, v))
        usageError("\"" + value + "\" is not a whole number for " + what);
    if (v < minN(f) || v > maxN(f))
        usageError(fmt::format("N of {} must be from {} to {}, not {}", what, minN(f), maxN(f), value));
    return v;
}

// "1,2" or "1-4" or both: counts of CPUs, each at most what the runner may use.
std::vector<int> cpuList(const std::string &text)
{
    int most = static_cast<int>(allowedCpus().size());
    std::vector<int> v;
    for (const std::string &part : splitList(text, "--cpus")) {
        std::size_t dash = part.find('-');
        int64_t a = 0, b = 0;
        bool ok = dash == std::string::npos ? parseBound(part, a) && (b = a, true)
                                            : parseBound(part.substr(0, dash), a) && parseBound(part.substr(dash + 1), b);
        if (!ok || a < 1 || b < a)
            usageError("--cpus takes counts of CPUs such as 1,2 or 1-4, not \"" + text + "\"");
        if (b > most)
            usageError(fmt::format("--cpus {}: only {} CPU{} may be used here", text, most, most == 1 ? "" : "s"));
        for (int64_t k = a; k <= b; ++k) {
            if (std::find(v.begin(), v.end(), static_cast<int>(k)) != v.end())
                usageError(fmt::format("--cpus {}: {} is given twice", text, k));
            v.push_back(static_cast<int>(k));
        }
    }
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

Options parseOptions(int argc, char **argv)
{
    Options o;
    CLI::App app(kAbout, "prime-compare");
    app.footer(kFooter);
    app.get_formatter()->column_width(30);
    // A value may not look like an option: "--json --quiet" is a mistake.
    auto notOption = CLI::Validator(
        [](std::string &v) { return !v.empty() && v[0] == '-' ? "a value may not begin with '-': " + v : std::string(); },
        "", "not an option");
    std::vector<std::string> nArgs, bins, suffixes, prefixes, labels;
    std::string only, skip, scan, cpus;
    app.add_option("--n", nArgs,
                   "bound of a family, of one program or of a command: FAMILY=N, PROGRAM=N or NAME=N (repeatable)")
        ->type_name("WHAT=N")->check(notOption);
    app.add_option("--only", only, "run only these programs or finder rows (comma-separated)")->check(notOption);
    app.add_option("--skip", skip, "leave these out")->check(notOption);
    app.add_option("--runs", o.runs, "exactly this many timed rounds, each running every row once "
                                     "(default: as many as --budget allows and --precision needs)")
        ->check(CLI::Range(1, 1000));
    app.add_option("--budget", o.budget, "seconds for the whole run, warm-ups and traced runs included (default 115)")
        ->check(CLI::Range(1.0, 86400.0));
    std::string precision = "5%";
    app.add_option("--precision", precision, "a comparison is resolved once its 95% interval is within +-P, "
                                             "e.g. 5% or 0.05 (default 5%)")
        ->check(notOption);
    std::string order = "adjacent", estimator = "hodges-lehmann";
    app.add_option("--order", order, "order of the rows in a round: adjacent (the rows of a comparison "
                                     "together, A B then B A) or random (default adjacent)")
        ->check(CLI::IsMember({"adjacent", "random"}));
    app.add_option("--estimator", estimator, "how ratios and intervals are estimated: hodges-lehmann, mean-log "
                                             "or low-quantile (default hodges-lehmann)")
        ->check(CLI::IsMember({"hodges-lehmann", "mean-log", "low-quantile"}));
    app.add_option("--warmup", o.warmup, "untimed runs of each program first (default 1)")->check(CLI::Range(0, 1000));
    app.add_option("--timeout", o.timeoutText, "seconds before one run is stopped (default 120)")->check(notOption);
    app.add_option("--cpus", cpus, "CPU counts for the threaded programs, e.g. 1,2 or 1-4 (default: 1 and all)")
        ->check(notOption);
    app.add_flag("--trace,!--no-trace", o.trace, "one extra, untimed run of each row counting threads and locks "
                                                 "(default on)");
    std::string seed;
    app.add_option("--seed", seed, "seed of the order of the rows in each round (default: from the clock)");
    app.add_option("--bin", bins, "folder of the programs (default: those installed or built with prime-compare); again for another build")
        ->check(CLI::ExistingDirectory)->check(notOption);
    app.add_option("--exe-suffix", suffixes, "appended to the program names of that build (.exe)")->check(notOption);
    app.add_option("--prefix", prefixes, "command that starts that build's programs (a Wine loader)")->check(notOption);
    app.add_option("--label", labels, "name of that build in the report")->check(notOption);
    // The page has a default and --no-html: it is declared below.
    for (const Output &out : kOutputs)
        if (out.stage != Stage::Page)
            app.add_option(out.option, o.outputs[out.option], out.help)->check(notOption);
    app.add_option("--scan", scan, "run one family at several bounds: FAMILY=N1,N2,...")->check(notOption);
    std::string html;
    bool noHtml = false;
    app.add_option("--html", html, outputOf("--html").help)->check(notOption);
    app.add_flag("--no-html", noHtml, "write no report page");
    app.add_flag("--wide", o.wide, "the full table on a terminal of any width");
    CommandArgs commandArgs;
    app.add_option("--command", commandArgs.commands,
                   "a program of your own as a row: NAME=COMMAND, {N} in COMMAND is the bound (else written to "
                   "its standard input); no shell runs it (repeatable)")
        ->type_name("NAME=COMMAND")->check(notOption);
    app.add_option("--format", commandArgs.formats,
                   "what command NAME prints: listing (every prime up to N once; default), count (its first "
                   "integer is the number of primes) or timing-only")
        ->type_name("NAME=KIND")->check(notOption);
    app.add_option("--against", commandArgs.against,
                   "set command NAME against PROGRAM (the serial program of the same work) at one bound: a "
                   "speedup comparison")
        ->type_name("NAME=PROGRAM")->check(notOption);
    app.add_flag("--list", o.list, "print the programs and default bounds, run nothing");
    app.add_flag("--quiet", o.quiet, "no progress on standard error");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::string help = app.help();
        if (std::fwrite(help.data(), 1, help.size(), stdout) == help.size() && std::fflush(stdout) == 0)
            std::exit(0);
        std::fputs("prime-compare: cannot write the help\n", stderr);
        std::exit(3);
    } catch (const CLI::ParseError &e) {
        usageError(e.what());
    }

    // The commands first: --n, --only and --skip may name them.
    std::vector<Entry> made = makeCommands(commandArgs);
    std::vector<const Entry *> madeRows;
    for (const Entry &e : made)
        madeRows.push_back(&e);
    const std::vector<const Entry *> entries = withCatalog(madeRows);
    // A command set against a program with a bound of its own runs at it.
    auto fixedBound = [&](const Entry &e) { return rootOf(e, made).feed == Feed::Fixed; };
    for (const std::string &a : nArgs) {
        std::size_t eq = a.find('=');
        if (eq == std::string::npos)
            usageError("--n takes FAMILY=N or PROGRAM=N, e.g. --n counters=1e6");
        std::string what = a.substr(0, eq), value = a.substr(eq + 1);
        Family f;
        std::vector<const Entry *> rows;
        if (familyFromName(what, f)) {
            for (const Entry *e : entries)
                if (e->family == f && !fixedBound(*e))
                    rows.push_back(e);
        } else if (const Entry *e = findIn(entries, what)) {
            if (fixedBound(*e))
                usageError(what + (e->isCommand ? " is set against " + rootOf(*e, made).row + ", which" : "") +
                           " has a bound of its own");
            rows.push_back(e);
        } else {
            usageError("unknown family, program or command \"" + what +
                       "\" (families: listers counters pools strided finders commands)");
        }
        for (const Entry *e : rows) {
            if (o.n.count(e->row))
                usageError("the bound of " + e->row + " is given twice");
            o.n[e->row] = bound(value, e->family, what);
        }
    }
    auto names = [&](const std::string &list, const char *opt, std::set<std::string> &into) {
        if (app.count(opt) == 0)
            return;
        for (const std::string &name : splitList(list, opt)) {
            bool known = false;
            for (const Entry *e : entries)
                known = known || e->row == name || (!e->isCommand && e->program == name);
            if (!known)
                usageError("unknown program \"" + name + "\" (prime-compare --list shows them)");
            into.insert(name);
        }
    };
    names(only, "--only", o.only);
    names(skip, "--skip", o.skip);
    {
        char *end = nullptr;
        o.timeout = std::strtod(o.timeoutText.c_str(), &end);
        if (o.timeoutText.empty() || *end || !(o.timeout > 0) || o.timeout > 86400)
            usageError("--timeout takes seconds, more than 0 and at most 86400, not \"" + o.timeoutText + "\"");
    }
    if (app.count("--scan")) {
        std::size_t eq = scan.find('=');
        if (eq == std::string::npos || !familyFromName(scan.substr(0, eq), o.scanFamily))
            usageError("--scan takes FAMILY=N1,N2,..., e.g. --scan pools=1e4,3e4,1e5");
        for (const std::string &part : splitList(scan.substr(eq + 1), "--scan")) {
            int64_t v = bound(part, o.scanFamily, scan.substr(0, eq));
            if (std::find(o.scanNs.begin(), o.scanNs.end(), v) != o.scanNs.end())
                usageError("--scan: the bound " + part + " is given twice");
            o.scanNs.push_back(v);
        }
        o.scan = true;
        // The scan sets the bounds of its family: a --n for one of its
        // programs would be silently ignored.
        for (const auto &given : o.n)
            if (findIn(entries, given.first)->family == o.scanFamily)
                usageError("--n " + given.first + " and --scan " + scan.substr(0, eq) +
                           " both set its bound; give one of them");
    }
    shareBounds(made, o.n);
    for (const Entry &e : made)
        o.commands.push_back(std::make_shared<const Entry>(e));
    int all = static_cast<int>(allowedCpus().size());
    o.cpus = app.count("--cpus") ? cpuList(cpus) : (all > 1 ? std::vector<int>{1, all} : std::vector<int>{1});
    o.order = order == "random" ? Order::Random : Order::Adjacent;
    o.estimator = estimator == "mean-log"       ? Estimator::MeanLog
                  : estimator == "low-quantile" ? Estimator::LowQuantile
                                                : Estimator::HodgesLehmann;
    {
        bool percent = !precision.empty() && precision.back() == '%';
        std::string digits = percent ? precision.substr(0, precision.size() - 1) : precision;
        char *end = nullptr;
        double v = std::strtod(digits.c_str(), &end);
        if (percent)
            v /= 100;
        if (digits.empty() || *end || !(v > 0) || v >= 1)
            usageError("--precision takes a share above 0 and below 1, such as 5% or 0.05, not \"" + precision + "\"");
        o.precision = v;
    }
    o.seedGiven = app.count("--seed") > 0;
    if (o.seedGiven) {
        auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), o.seed);
        if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size())
            usageError("--seed takes a whole number from 0 to 4294967295, not \"" + seed + "\"");
    }
    // An output is asked for by its option: an empty name is a mistake,
    // not a way to leave it out.
    if (app.count("--html") && noHtml)
        usageError("--html and --no-html ask for opposite things");
    o.outputs["--html"] = noHtml ? std::string() : app.count("--html") ? html : defaultPagePath();
    for (const Output &out : kOutputs)
        if (app.count(out.option) && app[out.option]->as<std::string>().empty())
            usageError(std::string(out.option) + " needs a file name");
    if (app.count("--chart") && !chartFormat(o.outputs["--chart"]))
        usageError("--chart takes a file ending in .svg or .png");

    // Each build is a --bin and the --exe-suffix, --prefix and --label
    // after it, up to the next --bin; those before any --bin are the
    // default build's.
    std::vector<Build> builds(1);
    bool binGiven = false;
    std::size_t iBin = 0, iSuffix = 0, iPrefix = 0, iLabel = 0;
    std::vector<std::set<std::string>> seen(1);
    for (const CLI::Option *opt : app.parse_order()) {
        std::string name = opt->get_name();
        if (name == "--bin") {
            if (binGiven) {
                builds.emplace_back();
                seen.emplace_back();
            }
            builds.back().bin = bins[iBin++];
            binGiven = true;
            continue;
        }
        if (name != "--exe-suffix" && name != "--prefix" && name != "--label")
            continue;
        if (seen.back().count(name))
            usageError(name + " is given twice for one --bin");
        seen.back().insert(name);
        Build &b = builds.back();
        if (name == "--exe-suffix") {
            b.suffix = suffixes[iSuffix++];
        } else if (name == "--label") {
            b.label = labels[iLabel++];
            if (b.label.empty())
                usageError("--label needs a name");
        } else {
            std::istringstream words(prefixes[iPrefix++]);
            std::string w;
            while (words >> w)
                b.prefix.push_back(w);
            if (b.prefix.empty())
                usageError("--prefix needs a command");
            std::string found = findOnPath(b.prefix[0]);
            if (found.empty())
                usageError("--prefix: " + b.prefix[0] + " is not an executable command");
            b.prefix[0] = found;
        }
    }
    if (!binGiven)
        builds.front().bin = ownLocation().programs;
    std::set<std::string> taken;
    for (Build &b : builds) {
        if (b.label.empty()) {
            std::string w = b.prefix.empty() ? "native" : b.prefix[0];
            b.label = w.substr(w.rfind('/') == std::string::npos ? 0 : w.rfind('/') + 1);
        }
        std::string base = b.label;
        for (int i = 2; taken.count(b.label); ++i)
            b.label = base + "-" + std::to_string(i);
        taken.insert(b.label);
    }
    o.builds = builds;
    return o;
}

std::vector<const Entry *> selectable(const Options &o)
{
    std::vector<const Entry *> commands;
    for (const auto &e : o.commands)
        commands.push_back(e.get());
    return withCatalog(commands);
}

} // namespace pc
