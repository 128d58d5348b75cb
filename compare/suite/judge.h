// Judging one finished run of a row: did it run, end well, print what its
// format promises, and is its result right?
#ifndef PRIME_COMPARE_JUDGE_H
#define PRIME_COMPARE_JUDGE_H

#include "suite/catalog.h"
#include "run/child.h"
#include "model.h"
#include "suite/verify.h"

#include <optional>
#include <string>

namespace pc {

struct Judged {
    Outcome outcome = Outcome::Error;
    std::string detail;
    std::optional<double> ownMs; // the time the program reported
};

// listing is the streaming check of a lister's output, or null; text holds
// any other program's output. timeoutText is the time-out as the user gave it.
Judged judge(const Entry &entry, int64_t n, const ChildResult &child, ListingCheck *listing,
             const TextCollect &text, const std::string &timeoutText);

} // namespace pc

#endif
