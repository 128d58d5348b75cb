// Not a test: how the rounds after the least ones are best shared among the
// open comparisons. Replays default runs of this machine through the real
// schedule and analysis, in a budget of BUDGET seconds: each run of a row
// takes a time drawn from that row's recorded runs (every report given
// pooled), and each share of the open comparisons a round may take is
// tried on the same draws. Prints per share the median and widest
// half-width over the simulated runs, how often the median was within
// +-10%, the widest within +-25%, and both, and how many comparisons were
// resolved.
//   allocation_study RUNS BUDGET REPORT.json...
//
// Rows are drawn independently, so the pairing within a round that the
// adjacent order buys is lost: the widths are wider than a real run's, and
// only the shares are compared with each other.
#include "analysis/analysis.h"
#include "suite/catalog.h"
#include "../core/scripted.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct Recorded {
    std::vector<std::pair<std::string, int>> rows; // catalog row and CPUs
    std::map<std::pair<std::string, int>, std::vector<double>> times;
    std::map<std::pair<std::string, int>, bool> traced;
};

Recorded load(int argc, char **argv)
{
    Recorded rec;
    for (int a = 3; a < argc; ++a) {
        std::ifstream in(argv[a]);
        json doc = json::parse(in);
        for (const json &u : doc["results"]) {
            std::pair<std::string, int> key{u["row"].get<std::string>(), u["cpus"].get<int>()};
            if (!pc::findEntry(key.first))
                continue;
            if (!rec.times.count(key))
                rec.rows.push_back(key);
            bool byWall = u["basis"] == "wall";
            for (const json &r : u["runs"]) {
                if (r["round"].get<int>() == 0)
                    continue;
                rec.times[key].push_back(byWall || r["time_ms"].is_null() ? r["wall_ms"].get<double>()
                                                                          : r["time_ms"].get<double>());
            }
            rec.traced[key] = rec.traced[key] || !u["trace"].is_null();
        }
    }
    return rec;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: allocation_study RUNS BUDGET REPORT.json...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const double budget = std::atof(argv[2]);
    Recorded rec = load(argc, argv);
    std::printf("%-7s %12s %12s %14s %14s %8s %9s %9s\n", "share", "median hw", "widest hw", "median <=10%",
                "widest <=25%", "both", "resolved", "seconds");
    for (double share : {1.0, 0.5, 1.0 / 3, 0.25, 0.0}) {
        std::vector<double> medians, widest, resolved, seconds;
        int medianOk = 0, widestOk = 0, bothOk = 0;
        for (int k = 0; k < runs; ++k) {
            pc::Report rep = pctest::reportOf(rec.rows, 0, 1);
            rep.settings.budgetSeconds = budget;
            rep.settings.roundShare = share;
            rep.settings.seed = static_cast<unsigned>(k + 1);
            for (pc::Row &u : rep.rows)
                u.traceWanted = rec.traced[{u.entry->row, u.cpus}];
            pctest::ScriptedLauncher l;
            std::mt19937 gen(static_cast<unsigned>(1000 + k)); // the same draws for every share
            l.script = [&](const pc::Row &u, int) {
                const std::vector<double> &t = rec.times[{u.entry->row, u.cpus}];
                std::uniform_int_distribution<std::size_t> pick(0, t.size() - 1);
                return pctest::passed(t[pick(gen)]);
            };
            pctest::runAll(rep, l);
            std::vector<double> halves;
            int done = 0;
            for (const pc::Comparison &c : rep.results.comparisons) {
                halves.push_back(c.r.halfWidth().value_or(1.0));
                done += c.resolved;
            }
            double m = median(halves), w = *std::max_element(halves.begin(), halves.end());
            medians.push_back(m);
            widest.push_back(w);
            resolved.push_back(done);
            seconds.push_back(l.seconds);
            medianOk += m <= 0.10;
            widestOk += w <= 0.25;
            bothOk += m <= 0.10 && w <= 0.25;
        }
        std::printf("%-7s %11.1f%% %11.1f%% %13.0f%% %13.0f%% %7.0f%% %9.1f %9.1f\n",
                    share == 0 ? "one" : fmt::format("{:.2f}", share).c_str(), 100 * median(medians),
                    100 * median(widest), 100.0 * medianOk / runs, 100.0 * widestOk / runs, 100.0 * bothOk / runs,
                    median(resolved), median(seconds));
    }
    return 0;
}
