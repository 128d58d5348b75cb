/*
 * Turns one finished child run into an outcome by checks in a fixed order. First come failure to
 * start, interruption and time-out. Then either the streamed listing check is finished, or the
 * collected text is parsed. A plausibility test on the program's own time follows, and last the
 * count or finder check against primeFacts. Each step returns early, so a timed-out run reports
 * the time-out whatever it printed.
 */
#include "suite/judge.h"
#include "suite/parse.h"
#include "report/text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace pc {

namespace {

std::string endedText(const ChildResult &c)
{
    // A signal takes precedence over the exit status.
    if (c.signal)
        return fmt::format("ended by signal {} ({})", c.signal, strsignal(c.signal));
    return fmt::format("exit status {}", c.exitStatus);
}

std::string errExcerpt(const ChildResult &c)
{
    std::string e = c.err;
    // Trailing line ends are dropped so that the excerpt ends on text; printable limits it to 120.
    while (!e.empty() && (e.back() == '\n' || e.back() == '\r'))
        e.pop_back();
    return e.empty() ? std::string() : ": " + printable(e, 120);
}

// A time the program cannot have measured: negative, not a number, or
// longer than its own process lived.
std::optional<Judged> impossible(const std::optional<double> &ms, const ChildResult &c)
{
    // A missing time always passes. The slack is 1000 ms over the measured wall time: 1500 ms
    // reported by a 600 ms run passes, 1700 ms fails.
    if (!ms || (std::isfinite(*ms) && *ms >= 0 && *ms <= c.wallMs + 1000))
        return std::nullopt;
    return Judged{Outcome::Fail, fmt::format("impossible time: {:g} ms reported by a run of {:.0f} ms", *ms, c.wallMs),
                  {}};
}

Judged verdict(const Checked &v, std::optional<double> ownMs)
{
    return {v.pass ? Outcome::Pass : Outcome::Fail, v.detail, ownMs};
}

} // namespace

Judged judge(const Entry &e, int64_t n, const ChildResult &c, ListingCheck *listing, const TextCollect &text,
             const std::string &timeoutText)
{
    if (!c.started)
        return {Outcome::Error, "cannot start: " + c.startError, {}};
    if (c.interrupted)
        return {Outcome::Interrupted, std::string("stopped by ") + strsignal(stopSignal()), {}};
    if (c.timedOut)
        return {Outcome::Timeout, "timed out after " + timeoutText + " s", {}};
    if (listing) {
        Checked v = listing->finish();
        // When the reader stopped the child, the listing's own detail is the fault. This is tested
        // before the exit status, which such a stopped child would spoil.
        if (c.stoppedByReader)
            return {Outcome::Fail, v.detail, {}};
        if (c.signal || c.exitStatus != 0)
            return {Outcome::Error, endedText(c) + errExcerpt(c), {}};
        if (!listing->error.empty())
            return {Outcome::Error, listing->error, {}};
        if (auto bad = impossible(listing->ownMs, c))
            return *bad;
        // A command's format is the user's guess: words in a listing are
        // most often a count's text.
        if (!v.pass && e.isCommand && listing->sawWords())
            v.detail += "; it printed words: if " + e.row + " prints a count, use --format " + e.row + "=count";
        return verdict(v, listing->ownMs);
    }
    // Overflow is judged before the exit status, so too much text is a Fail rather than an Error.
    if (text.overflow)
        return {Outcome::Fail, "printed more than 1 MiB, which is no text of this program", {}};
    if (c.signal || c.exitStatus != 0)
        return {Outcome::Error,
                endedText(c) + (text.text.empty() ? "" : ", printed \"" + printable(text.text, 60) + "\"") +
                    errExcerpt(c),
                {}};
    Parsed p = parseOutput(e.format, text.text, e.row);
    if (!p.ok)
        return {Outcome::Error, p.error, {}};
    if (auto bad = impossible(p.ownMs, c))
        return *bad;
    switch (formatRule(e.format).check) {
    case Check::Count:
        // Only for a command is n passed as verifyCount's third argument; suite programs get
        // nullopt.
        return verdict(verifyCount(*p.count, primeFacts(static_cast<uint64_t>(n)).count,
                                   e.isCommand ? std::optional<uint64_t>(static_cast<uint64_t>(n)) : std::nullopt),
                       p.ownMs);
    case Check::Finder:
        return verdict(verifyFinder(p.finder, primeFacts(static_cast<uint64_t>(n))), p.ownMs);
    case Check::Listing:
    case Check::None:
        break;
    }
    // Check::None formats, and listing formats when no listing check was given, end here with the
    // parsed time and no verdict on the result.
    return {Outcome::TimingOnly, "", p.ownMs};
}

} // namespace pc
