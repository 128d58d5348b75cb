// The report as CSV: one line per row.
#include "names.h"
#include "report/export.h"

#include <fmt/format.h>

namespace pc {

namespace {

// RFC 4180: a field with a comma, quote or line end is quoted.
std::string field(const std::string &v)
{
    if (v.find_first_of(",\"\n\r") == std::string::npos)
        return v;
    std::string s = "\"";
    // Each quote inside is doubled, so a"b is written as "a""b".
    for (char ch : v)
        s += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return s + "\"";
}

// Reads member f of d through a pointer to member, so one helper serves median, sd, min and max;
// with no samples (n is 0) the cell is left empty, and {:.6g} keeps six significant digits, e.g.
// 1234.5678 becomes 1234.57.
std::string num(const Describe &d, double Describe::*f)
{
    return d.n ? fmt::format("{:.6g}", d.*f) : std::string();
}

} // namespace

std::string formatCsv(const Report &rep)
{
    // The header names 22 columns in the same order as the 22 fields built into f below; adding a
    // column means changing both.
    std::string out = "family,program,row,build,n,cpus,status,basis,time_median_ms,time_sd_ms,wall_median_ms,"
                      "wall_sd_ms,wall_min_ms,wall_max_ms,runs,cpus_used,voluntary_switches,involuntary_switches,"
                      "peak_kib,lock_acquisitions,contended,detail\n";
    for (const Row &u : rep.rows) {
        const RowFigures &fig = rep.figures(u);
        // The runs column counts the wall-time samples, peak memory takes the largest run rather
        // than the median, and the lock columns stay empty when the row has no trace.
        std::vector<std::string> f = {familyName(u.entry->family), u.entry->program, u.entry->row, buildLabel(rep, u),
                                      std::to_string(u.n), std::to_string(u.cpus), nameOf(u.status),
                                      fig.byWall ? "wall" : "time", num(fig.own, &Describe::median),
                                      num(fig.own, &Describe::sd), num(fig.wall, &Describe::median),
                                      num(fig.wall, &Describe::sd), num(fig.wall, &Describe::min),
                                      num(fig.wall, &Describe::max), std::to_string(fig.wall.n),
                                      num(fig.cpusUsed, &Describe::median), num(fig.voluntary, &Describe::median),
                                      num(fig.involuntary, &Describe::median), num(fig.peak, &Describe::max),
                                      u.trace ? std::to_string(u.trace->lockAcquisitions) : "",
                                      u.trace ? std::to_string(u.trace->contended) : "", u.detail};
        // A comma follows every field but the last, which ends the line.
        for (std::size_t i = 0; i < f.size(); ++i)
            out += field(f[i]) + (i + 1 < f.size() ? "," : "\n");
    }
    return out;
}

} // namespace pc
