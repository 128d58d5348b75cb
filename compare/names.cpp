/*
 * Maps each of the runner's enum values to the fixed text that the options parse and the outputs
 * print, and maps a comparison to the verdict every output marks. The templates in names.h walk
 * each enum upward from 0 through these nameOf switches. A name returned here is also the text
 * valueNamed matches, and the nullptr after each switch is what ends the walk. markOf takes no
 * part in that walk, and falls back to an empty mark instead.
 */
#include "names.h"

namespace pc {

// Each switch ends in nullptr for a number that is no value of its enum:
// everyValue stops there.

const char *nameOf(Estimator e)
{
    switch (e) {
    case Estimator::HodgesLehmann: return "hodges-lehmann";
    case Estimator::MeanLog: return "mean-log";
    case Estimator::LowQuantile: return "low-quantile";
    }
    return nullptr;
}

const char *nameOf(Order o)
{
    switch (o) {
    case Order::Adjacent: return "adjacent";
    case Order::Random: return "random";
    }
    return nullptr;
}

const char *nameOf(Status s)
{
    switch (s) {
    // Pending is named by the empty string, so an empty name given to valueNamed<Status> finds
    // Pending rather than nothing.
    case Status::Pending: return "";
    case Status::Ok: return "ok";
    case Status::TimingOnly: return "timing-only";
    case Status::Fail: return "FAIL";
    case Status::Timeout: return "timeout";
    case Status::Error: return "error";
    case Status::Missing: return "missing";
    case Status::Interrupted: return "interrupted";
    }
    return nullptr;
}

const char *nameOf(Outcome o)
{
    switch (o) {
    case Outcome::Pass: return "pass";
    case Outcome::Fail: return "fail";
    case Outcome::TimingOnly: return "timing-only";
    case Outcome::Error: return "error";
    case Outcome::Timeout: return "timeout";
    case Outcome::Interrupted: return "interrupted";
    }
    return nullptr;
}

const char *nameOf(Kind k)
{
    switch (k) {
    case Kind::Speedup: return "speedup";
    case Kind::Layer: return "layer";
    case Kind::Scaling: return "scaling";
    case Kind::Build: return "build";
    }
    return nullptr;
}

const char *nameOf(Limit l)
{
    switch (l) {
    case Limit::Workers: return "workers";
    case Limit::Split: return "split";
    case Limit::SerialPart: return "serial part";
    case Limit::Sharing: return "sharing";
    }
    return nullptr;
}

const char *nameOf(Verdict v)
{
    switch (v) {
    case Verdict::Different: return "different";
    case Verdict::NoDifference: return "no difference shown";
    case Verdict::Untested: return "untested";
    case Verdict::Disturbed: return "disturbed";
    }
    return nullptr;
}

const char *nameOf(Share s)
{
    switch (s) {
    case Share::Blocks: return "fixed blocks";
    case Share::Strides: return "strides";
    case Share::Cursor: return "a shared cursor";
    case Share::Unknown: return "unknown";
    }
    return nullptr;
}

const char *nameOf(Figure f)
{
    switch (f) {
    case Figure::CpuTime: return "CPU time";
    case Figure::LockWait: return "lock wait";
    case Figure::Contended: return "contended acquisitions";
    case Figure::VoluntarySwitches: return "voluntary switches";
    case Figure::ThreadStarts: return "thread starts";
    case Figure::CpusUsed: return "CPUs used";
    case Figure::LockHoldWriting: return "time holding a lock while writing";
    }
    return nullptr;
}

// Each mark that is not empty ends in a space, so it can go straight in front of a ratio, as in "≈
// 1.25x".
const char *markOf(Verdict v)
{
    switch (v) {
    case Verdict::Different: return "";
    case Verdict::NoDifference: return "≈ ";
    case Verdict::Untested: return "untested ";
    case Verdict::Disturbed: return "? ";
    }
    return "";
}

// Untested is checked first and disturbed second, so a comparison flagged both untested and
// disturbed reads untested, and different counts only for a comparison that is neither.
Verdict verdictOf(const Comparison &c)
{
    if (c.untested)
        return Verdict::Untested;
    return c.disturbed ? Verdict::Disturbed : c.different ? Verdict::Different : Verdict::NoDifference;
}

} // namespace pc
