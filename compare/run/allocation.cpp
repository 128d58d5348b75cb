#include "run/allocation.h"

#include <algorithm>
#include <vector>

namespace pc {

// Each open comparison's claim on the next round: how much one more pair
// would narrow its interval, per second its rows take. The half-width h
// shrinks as one over the square root of the pairs n, so one more pair
// takes about h^2 / (n + 1) off its square. The round takes the better
// share of the claims (roundShare, a half; at least one) that the budget
// left can pay for: the widest and cheapest comparisons get the most
// rounds, and as they narrow the others take their turn, so that none is
// left at its least rounds while another is refined.
std::set<std::size_t> nextRoundRows(const std::vector<Comparison> &comparisons, double roundShare,
                                    const std::function<double(std::size_t)> &rowSeconds, double secondsLeft)
{
    struct Claim {
        double perSecond;
        std::size_t row, against;
    };
    std::vector<Claim> claims;
    for (const Comparison &c : comparisons) {
        if (c.resolved)
            continue;
        double n = static_cast<double>(std::max<std::size_t>(c.r.pairs, 1));
        double h = c.r.halfWidth().value_or(1.0);
        double seconds = std::max(1e-3, rowSeconds(c.row) + rowSeconds(c.against));
        claims.push_back({h * h / (n + 1) / seconds, c.row, c.against});
    }
    std::stable_sort(claims.begin(), claims.end(),
                     [](const Claim &a, const Claim &b) { return a.perSecond > b.perSecond; });
    std::set<std::size_t> rows;
    double planned = 0;
    std::size_t taken = 0;
    for (const Claim &claim : claims) {
        if (taken > 0 && taken >= roundShare * static_cast<double>(claims.size()))
            break;
        double more = 0; // a row another claim already runs costs nothing more
        for (std::size_t i : {claim.row, claim.against})
            if (!rows.count(i))
                more += rowSeconds(i);
        if (planned + more > secondsLeft)
            continue;
        planned += more;
        rows.insert(claim.row);
        rows.insert(claim.against);
        ++taken;
    }
    return rows;
}

} // namespace pc
