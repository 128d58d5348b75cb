// Progress on standard error: one line rewritten in place on a terminal
// that can take it, a line a run anywhere else.
#include "report/text.h"
#include "run/schedule.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc {

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A terminal that takes "\r\033[K": TERM names one, and not dumb.
bool rewritable()
{
    const char *term = std::getenv("TERM");
    return isatty(2) && term && *term && std::strcmp(term, "dumb") != 0;
}

// Columns of the terminal on standard error, read at each line: it may
// have been resized.
std::size_t errWidth()
{
    struct winsize ws;
    return ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

} // namespace

TerminalProgress::TerminalProgress(bool quiet) : quiet_(quiet), tty_(rewritable()), t0_(now()) {}

void TerminalProgress::show(const std::string &what, double secondsLeft)
{
    if (quiet_)
        return;
    std::string line = fmt::format("[{:6.1f} s, about {:.0f} s left] ", now() - t0_, std::max(0.0, secondsLeft)) +
                       shownText(what);
    // On a terminal, a line never wider than it: one that wrapped could
    // not be rewritten in place.
    if (isatty(2))
        line = shortened(line, errWidth() - 1);
    if (tty_)
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void TerminalProgress::done()
{
    if (!quiet_ && tty_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

} // namespace pc
