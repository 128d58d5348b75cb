#include "report/publish.h"
#include "analysis/analysis.h"
#include "run/child.h"
#include "report/export.h"
#include "report/files.h"

#include <cerrno>
#include <filesystem>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

// The columns of the terminal on standard output; 0 when it is none.
int terminalWidth()
{
    if (!isatty(1))
        return 0;
    struct winsize ws;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    const char *columns = std::getenv("COLUMNS");
    int c = columns ? std::atoi(columns) : 0;
    return c > 0 ? c : 80;
}

std::vector<OutputPath> outputPaths(const Options &opt)
{
    std::vector<OutputPath> v;
    for (const auto &o : {OutputPath{"--json", opt.json}, OutputPath{"--csv", opt.csv},
                          OutputPath{"--markdown", opt.markdown}, OutputPath{"--html", opt.html}})
        if (!o.path.empty())
            v.push_back(o);
    if (!opt.chart.empty())
        for (const std::string &f : chartFiles(opt.chart, opt.scan, opt.cpus.size() > 1))
            v.push_back({"--chart", f});
    return v;
}

int publish(Report &rep, const Options &opt, const std::string &scratch)
{
    bool lost = false;
    auto say = [&](const std::string &message) {
        std::fprintf(stderr, "prime-compare: %s\n", message.c_str());
        lost = true;
    };
    // A terminal too narrow for the full table gets the verdicts and a
    // compact table; a pipe or a file always gets the full, stable layout.
    int width = terminalWidth();
    bool compact = !opt.wide && width > 0 && width < fullTableWidth(rep);
    std::string table = compact ? formatCompact(rep, width) : formatTable(rep);
    errno = 0;
    // Standard output closed at the start (>&-) asks for no table: it goes
    // to /dev/null, and the status stays the results'.
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0)
        say(std::string("cannot write the table: ") + std::strerror(errno));
    struct File {
        const std::string &path;
        const char *what;
        std::string (*format)(const Report &);
    };
    auto write = [&](const File &f) {
        std::string why;
        if (!f.path.empty() && !writeOutput(f.path, f.format(rep), why))
            say(std::string("cannot write the ") + f.what + " file " + f.path + ": " + why);
    };
    write({opt.csv, "CSV", formatCsv});
    write({opt.markdown, "Markdown", formatMarkdown});
    if (!opt.chart.empty()) {
        std::string message;
        if (!drawCharts(rep, opt.chart, scratch, message))
            say(message);
    }
    write({opt.html, "HTML", formatHtml});
    if (!opt.html.empty() && !lost) {
        std::error_code ec;
        std::string where = std::filesystem::absolute(opt.html, ec).string();
        std::string said = "\nThe report page: " + (ec ? opt.html : where) + "\n";
        std::fwrite(said.data(), 1, said.size(), stdout);
        std::fflush(stdout);
    }
    // The JSON comes last, so that it records the status the process ends with.
    auto status = [&] { return stopSignal() ? 128 + stopSignal() : lost ? 3 : resultStatus(rep); };
    rep.exitStatus = status();
    write({opt.json, "JSON", formatJson});
    return status();
}

} // namespace pc
