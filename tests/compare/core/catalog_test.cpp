// The catalog's links: serial programs and twins that exist and agree. A
// misspelt link would otherwise show only as a crash in the schedule.
#include "suite/catalog.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns the named entry so that a case can change it in place; a row name not in the catalog
// throws with that name and does not pass silently.
pc::Entry &entry(std::vector<pc::Entry> &entries, const std::string &row)
{
    for (pc::Entry &e : entries)
        if (e.row == row)
            return e;
    throw std::runtime_error("no row " + row);
}

TEST(Catalog, ItsLinksHold)
{
    // The catalog as shipped yields an empty list of faults, so every serial link and every twin
    // link it holds names an entry that exists and agrees with it.
    EXPECT_EQ(pc::catalogFaults(pc::catalog()), std::vector<std::string>{});
}

TEST(Catalog, EachBrokenLinkIsFound)
{
    // Each case gives a label for the failure message, a function that breaks one link in the list
    // it is given, and the one fault that break must produce.
    struct Case {
        const char *what;
        std::function<void(std::vector<pc::Entry> &)> breakIt;
        const char *fault;
    } cases[] = {
        {"a misspelt twin", [](auto &c) { entry(c, "pool-winapi").twin = "pool-pthraed"; },
         "pool-winapi: its twin pool-pthraed is not in the catalog"},
        {"a misspelt serial program", [](auto &c) { entry(c, "tally-pthread").serial = "tally-serail"; },
         "tally-pthread: its serial program tally-serail is not in the catalog"},
        {"a threaded serial program", [](auto &c) { entry(c, "tally-pthread").serial = "pool-pthread"; },
         "tally-pthread: its serial program pool-pthread must be serial, of its family and at its bound"},
        {"a serial program at another bound", [](auto &c) { entry(c, "tally-serial").defaultN = 1000; },
         "tally-pthread: its serial program tally-serial must be serial, of its family and at its bound"},
        {"no twin", [](auto &c) { entry(c, "stride-winapi").twin.clear(); },
         "stride-winapi: a -winapi program without its POSIX twin"},
        {"twins of other bounds", [](auto &c) { entry(c, "compare-winapi").defaultN = 1000; },
         "compare-winapi: its twin compare-pthread must share its family, feed, check, bound, workers and serial program"},
        {"twins of other workers", [](auto &c) { entry(c, "pool-winapi").workers = 2; },
         "pool-winapi: its twin pool-pthread must share its family, feed, check, bound, workers and serial program"},
        {"twins of other feeds", [](auto &c) { entry(c, "stride-winapi").feed = pc::Feed::Argument; },
         "stride-winapi: its twin stride-pthread must share its family, feed, check, bound, workers and serial program"},
        {"twins of other checks", [](auto &c) { entry(c, "squarestep-winapi").format = pc::Format::TallyBare; },
         "squarestep-winapi: its twin squarestep-pthread must share its family, feed, check, bound, workers and "
         "serial program"},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh copy of the catalog, so one case's break never carries
        // into the next.
        std::vector<pc::Entry> broken = pc::catalog();
        c.breakIt(broken);
        // The whole list is compared, not searched, so a break must be reported exactly once and
        // with nothing else; setting tally-serial's bound to 1000, for example, is reported
        // against tally-pthread, the entry that names it as its serial program.
        EXPECT_EQ(pc::catalogFaults(broken), std::vector<std::string>{c.fault}) << c.what;
    }
}

} // namespace
