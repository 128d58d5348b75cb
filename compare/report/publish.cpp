#include "report/publish.h"
#include "analysis/analysis.h"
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

namespace {

// The path an output was given; "" where it was not asked for.
const std::string &pathOf(const Settings &settings, const Output &out)
{
    static const std::string none;
    auto it = settings.outputs.find(out.option);
    return it == settings.outputs.end() ? none : it->second;
}

// The page's place, on standard output after the table.
void announcePage(const std::string &path)
{
    std::error_code ec;
    std::string where = std::filesystem::absolute(path, ec).string();
    std::string said = "\nThe report page: " + (ec ? path : where) + "\n";
    std::fwrite(said.data(), 1, said.size(), stdout);
    std::fflush(stdout);
}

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

} // namespace

std::vector<OutputPath> outputPaths(const Settings &settings)
{
    std::vector<OutputPath> v;
    for (const Output &out : kOutputs) {
        const std::string &path = pathOf(settings, out);
        if (path.empty())
            continue;
        std::vector<std::string> files = out.files ? out.files(settings, path) : std::vector<std::string>{path};
        for (const std::string &f : files)
            v.push_back({out.option, f});
    }
    return v;
}

std::vector<OutputPath> neededFiles(const Report &rep, const std::string &traceLib)
{
    std::vector<OutputPath> v = {{"the trace library", traceLib}, {"prime-compare itself", "/proc/self/exe"}};
    for (const Build &b : rep.settings.builds) {
        for (const Entry &e : catalog())
            v.push_back({"a program of --bin " + b.bin, b.bin + "/" + e.program + b.suffix});
        if (!b.prefix.empty())
            v.push_back({"the loader of --bin " + b.bin, b.prefix[0]});
    }
    for (const auto &c : rep.commands)
        v.push_back({"the program of --command " + c->row, c->program});
    return v;
}

int publish(Report &rep, const std::function<int()> &stopSignal)
{
    const Settings &set = rep.settings;
    bool lost = false;
    auto say = [&](const std::string &message) {
        std::fprintf(stderr, "prime-compare: %s\n", message.c_str());
        lost = true;
    };
    // A terminal too narrow for the full table gets the verdicts and a
    // compact table, wrapped to its width; a pipe or a file always gets the
    // full, stable layout.
    std::string table = formatTerminal(rep, terminalWidth());
    errno = 0;
    // Standard output closed at the start (>&-) asks for no table: it goes
    // to /dev/null, and the status stays the results'.
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0)
        say(std::string("cannot write the table: ") + std::strerror(errno));
    auto write = [&](const Output &out, const std::string &path) {
        std::string why;
        if (out.draw) {
            if (!out.draw(rep, path, why))
                say(why);
        } else if (!writeOutput(path, out.render(rep), why)) {
            say(std::string("cannot write the ") + out.what + " file " + path + ": " + why);
        }
    };
    // A signal after the rounds (while gnuplot draws, say) stops nothing
    // more, but the status still tells of it.
    auto status = [&] {
        int stop = stopSignal ? stopSignal() : rep.state.stopSignal;
        return stop ? 128 + stop : lost ? 3 : resultStatus(rep);
    };
    for (Stage stage : {Stage::File, Stage::Page, Stage::Record}) {
        // The record comes last, so that it holds the status the process
        // ends with.
        if (stage == Stage::Record)
            rep.state.exitStatus = status();
        for (const Output &out : kOutputs) {
            const std::string &path = pathOf(set, out);
            if (out.stage != stage || path.empty())
                continue;
            write(out, path);
            if (stage == Stage::Page && !lost)
                announcePage(path);
        }
    }
    return status();
}

} // namespace pc
