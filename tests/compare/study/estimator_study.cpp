// With --reports: sets whole reports (default runs) side by side: each
// one's median and widest half-width and what it resolved, and how often
// two reports' ratios of one comparison agree within their combined
// intervals.
//   estimator_study --reports REPORT.json...
//
// Otherwise, weighs the ways of estimating a ratio and its interval on real
// runs of this machine: for each JSON report given (runs made with many --runs),
// cuts each comparison's paired rounds into blocks of k rounds, estimates
// each block with each estimator, and prints per estimator and order the
// median and widest half-width and how often two blocks of one comparison
// disagree beyond their combined intervals (an honest 95% interval: about
// one time in twenty).
//   estimator_study K REPORT.json...
#include "analysis/stats.h"
#include "names.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct Block {
    double logRatio = 0, logHalf = 0; // the estimate and its half-width, both on the log scale
};

// The times of one row by round, in its basis.
std::map<int, double> timesOf(const json &row, bool byWall)
{
    std::map<int, double> t;
    for (const json &r : row["runs"]) {
        if (r["round"].get<int>() == 0)
            continue;
        std::string o = r["outcome"];
        if (o != "pass" && o != "timing-only")
            continue;
        double v = byWall || r["time_ms"].is_null() ? r["wall_ms"].get<double>() : r["time_ms"].get<double>();
        t[r["round"].get<int>()] = v;
    }
    return t;
}

} // namespace

// The comparisons of whole reports, side by side.
int reports(int argc, char **argv)
{
    std::vector<std::map<std::string, Block>> all;
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a]);
        json doc = json::parse(in);
        std::vector<double> halves;
        std::map<std::string, Block> found;
        int resolved = 0;
        for (const json &c : doc["comparisons"]) {
            if (c["low"].is_null())
                continue;
            std::string name = c["kind"].get<std::string>() + " " + c["row"].get<std::string>() + "@" +
                               std::to_string(c["cpus"].get<int>()) + " N=" + std::to_string(c["n"].get<long>());
            Block b;
            b.logRatio = std::log(c["ratio"].get<double>());
            b.logHalf = (std::log(c["high"].get<double>()) - std::log(c["low"].get<double>())) / 2;
            found[name] = b;
            halves.push_back(c["half_width"].get<double>());
            resolved += c.value("resolved", false);
        }
        std::sort(halves.begin(), halves.end());
        bool busy = doc.contains("load") && doc["load"].value("busy", false);
        std::printf("%s: %zu comparisons, %d resolved, half-width median %.1f%%, widest %.1f%%, %d rounds%s\n",
                    argv[a], halves.size(), resolved, halves.empty() ? 0 : 50 * (halves[(halves.size() - 1) / 2] + halves[halves.size() / 2]),
                    halves.empty() ? 0 : 100 * halves.back(), doc["settings"].value("rounds_run", 0),
                    busy ? ", the machine was busy" : "");
        all.push_back(found);
    }
    int pairs = 0, agree = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            for (const auto &kv : all[i]) {
                auto other = all[j].find(kv.first);
                if (other == all[j].end())
                    continue;
                const Block &x = kv.second, &y = other->second;
                ++pairs;
                bool ok = std::fabs(x.logRatio - y.logRatio) <= std::sqrt(x.logHalf * x.logHalf + y.logHalf * y.logHalf);
                agree += ok;
                if (!ok)
                    std::printf("  disagree, reports %zu and %zu: %s: %.3f vs %.3f\n", i + 1, j + 1, kv.first.c_str(),
                                std::exp(x.logRatio), std::exp(y.logRatio));
            }
    std::printf("agree within their combined intervals: %d of %d\n", agree, pairs);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--reports")
        return reports(argc, argv);
    if (argc < 3) {
        std::fputs("usage: estimator_study K REPORT.json...\n", stderr);
        return 2;
    }
    std::size_t k = static_cast<std::size_t>(std::atoi(argv[1]));
    // estimator/order -> comparison -> blocks
    std::map<std::string, std::map<std::string, std::vector<Block>>> found;
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a]);
        json doc = json::parse(in);
        std::string order = doc["settings"].value("order", "random");
        std::map<std::string, const json *> rows;
        for (const json &r : doc["results"])
            rows[r["row"].get<std::string>() + "@" + std::to_string(r["cpus"].get<int>())] = &r;
        for (const json &c : doc["comparisons"]) {
            std::string a1 = c["row"].get<std::string>() + "@" + std::to_string(c["cpus"].get<int>());
            std::string b1 = c["against"].get<std::string>() + "@" + std::to_string(c["against_cpus"].get<int>());
            bool byWall = c["basis"] == "wall";
            std::map<int, double> ta = timesOf(*rows[a1], byWall), tb = timesOf(*rows[b1], byWall);
            std::vector<double> va, vb;
            for (const auto &kv : ta)
                if (tb.count(kv.first)) {
                    va.push_back(kv.second);
                    vb.push_back(tb[kv.first]);
                }
            std::string name = c["kind"].get<std::string>() + " " + a1 + " / " + b1;
            for (std::size_t start = 0; start + k <= va.size(); start += k) {
                std::vector<double> ba(va.begin() + static_cast<long>(start), va.begin() + static_cast<long>(start + k));
                std::vector<double> bb(vb.begin() + static_cast<long>(start), vb.begin() + static_cast<long>(start + k));
                for (pc::Estimator e : pc::everyValue<pc::Estimator>()) {
                    pc::Ratio r = pc::comparePaired(ba, bb, byWall ? 0.001 : 1.0, e);
                    if (!r.low)
                        continue;
                    Block b;
                    b.logRatio = std::log(r.ratio);
                    b.logHalf = (std::log(*r.high) - std::log(*r.low)) / 2;
                    found[std::string(pc::nameOf(e)) + " " + order][name].push_back(b);
                }
            }
        }
    }
    std::printf("%-24s %8s %8s %8s %12s\n", "estimator, order", "blocks", "median", "widest", "disagree");
    for (const auto &eo : found) {
        std::vector<double> halves;
        int pairs = 0, disagree = 0;
        for (const auto &cmp : eo.second) {
            const std::vector<Block> &b = cmp.second;
            for (const Block &x : b)
                halves.push_back(std::exp(x.logHalf) - 1);
            for (std::size_t i = 0; i < b.size(); ++i)
                for (std::size_t j = i + 1; j < b.size(); ++j) {
                    ++pairs;
                    disagree += std::fabs(b[i].logRatio - b[j].logRatio) >
                                std::sqrt(b[i].logHalf * b[i].logHalf + b[j].logHalf * b[j].logHalf);
                }
        }
        std::sort(halves.begin(), halves.end());
        if (halves.empty())
            continue;
        std::printf("%-24s %8zu %7.1f%% %7.1f%% %5d of %4d\n", eo.first.c_str(), halves.size(),
                    100 * halves[halves.size() / 2], 100 * halves.back(), disagree, pairs);
    }
    return 0;
}
