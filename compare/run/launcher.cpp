#include "run/launcher.h"
#include "run/tracefile.h"

#include <fmt/format.h>

#include <cstdlib>
#include <sstream>

namespace pc {

namespace {

// LD_PRELOAD without the trace library: a user's own preloads stay, but a
// timed run is never traced.
std::string withoutTrace(const std::string &preload, const std::string &traceLib)
{
    std::istringstream words(preload);
    std::string w, kept;
    while (words >> w) {
        std::string base = w.substr(w.rfind('/') == std::string::npos ? 0 : w.rfind('/') + 1);
        if (w != traceLib && base != "prime-trace.so")
            kept += (kept.empty() ? "" : " ") + w;
    }
    return kept;
}

// A command's words with every {N} in them replaced by the bound.
std::vector<std::string> commandLine(const Entry &e, int64_t n)
{
    std::vector<std::string> argv = {e.program};
    const std::string key = "{N}", bound = std::to_string(n);
    for (std::size_t i = 1; i < e.command.size(); ++i) {
        std::string w = e.command[i];
        for (std::size_t at = w.find(key); at != std::string::npos; at = w.find(key, at + bound.size()))
            w.replace(at, key.size(), bound);
        argv.push_back(w);
    }
    return argv;
}

} // namespace

ChildLauncher::ChildLauncher(double timeoutSeconds, std::string timeoutText, std::string scratch, std::string traceLib)
    : timeout_(timeoutSeconds), timeoutText_(std::move(timeoutText)), scratch_(std::move(scratch)),
      traceLib_(std::move(traceLib))
{
}

Launch ChildLauncher::launchFor(const Build &b, const Row &u, bool traced) const
{
    const Entry &e = *u.entry;
    Launch l;
    if (e.isCommand) {
        // Run as it is: no build's folder, suffix or loader.
        l.argv = commandLine(e, u.n);
    } else {
        l.argv = b.prefix;
        l.argv.push_back(b.bin + "/" + e.program + b.suffix);
    }
    l.timeoutSeconds = timeout_;
    l.cpus = u.cpus;
    switch (e.feed) {
    case Feed::Argument:
        if (!e.isCommand)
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
    if (formatRule(e.format).byFinderName)
        l.argv.insert(l.argv.end(), {"--only", e.row});
    // The trace's variables are the runner's own, whatever the user's
    // environment holds.
    const char *pre = std::getenv("LD_PRELOAD");
    std::string user = withoutTrace(pre ? pre : "", traceLib_);
    if (traced) {
        l.counters = false;
        l.env = {"LD_PRELOAD=" + traceLib_ + (user.empty() ? "" : " " + user),
                 "PRIME_TRACE_OUT=" + tracePattern(scratch_, traced_)};
    } else {
        l.env = {user.empty() ? "LD_PRELOAD" : "LD_PRELOAD=" + user, "PRIME_TRACE_OUT"};
    }
    return l;
}

Attempt ChildLauncher::run(const Settings &settings, const Row &u, bool traced)
{
    const Entry &e = *u.entry;
    if (traced)
        ++traced_;
    Launch l = launchFor(settings.builds[static_cast<std::size_t>(u.build)], u, traced);
    std::optional<ListingCheck> listing;
    if (formatRule(e.format).check == Check::Listing)
        listing.emplace(static_cast<uint64_t>(u.n), formatRule(e.format).blocksTrailer);
    TextCollect text;
    // What a timing-only command prints is not read, however much it is.
    text.discard = e.format == Format::CommandTiming;
    OutputReader &reader = listing ? static_cast<OutputReader &>(*listing) : text;
    Attempt a;
    a.child = runChild(l, reader);
    a.judged = judge(e, u.n, a.child, listing ? &*listing : nullptr, text, timeoutText_);
    if (traced)
        a.trace = readTraces(scratch_, traced_);
    return a;
}

} // namespace pc
