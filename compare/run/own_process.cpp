#include "run/own_process.h"
#include "run/limits.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pc {

namespace {

volatile sig_atomic_t g_stopSignal = 0;
int g_stopPipe[2] = {-1, -1};
// The process group of the program running now (0: none), and whether the
// runner was stopped (Ctrl-Z) while it ran.
volatile sig_atomic_t g_runningGroup = 0;
volatile sig_atomic_t g_suspendedDuringRun = 0;

// Every signal whose default is to end the process, and that can be caught:
// each ends the run as SIGTERM does, with the report written.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                            SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT};

// Ctrl-Z: the running program stops with the runner and goes on with it,
// as a shell's job control would do; the run it was in is not timed.
void onSuspend(int)
{
    int saved = errno;
    pid_t group = g_runningGroup;
    if (group > 0) {
        kill(-group, SIGSTOP);
        g_suspendedDuringRun = 1;
    }
    struct sigaction dfl, old;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &old);
    sigset_t tstp, prev;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &prev);
    raise(SIGTSTP); // stops here until SIGCONT
    sigprocmask(SIG_SETMASK, &prev, nullptr);
    sigaction(SIGTSTP, &old, nullptr);
    if (group > 0)
        kill(-group, SIGCONT);
    errno = saved;
}

void onStop(int sig)
{
    if (!g_stopSignal) {
        g_stopSignal = sig;
        int saved = errno;
        char c = 1;
        ssize_t ignored = write(g_stopPipe[1], &c, 1);
        (void)ignored;
        errno = saved;
    }
}

} // namespace

const std::vector<int> &stopSignals()
{
    static const std::vector<int> all(std::begin(kStopSignals), std::end(kStopSignals));
    return all;
}

int stopPipeFd()
{
    return g_stopPipe[0];
}

bool setRunningGroup(pid_t group)
{
    if (group > 0)
        g_suspendedDuringRun = 0;
    g_runningGroup = group;
    return g_suspendedDuringRun != 0;
}

void installStopHandlers()
{
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_stopPipe[0] = g_stopPipe[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStop;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kStopSignals)
        sigaction(sig, &sa, nullptr);
    struct sigaction tstp;
    std::memset(&tstp, 0, sizeof tstp);
    tstp.sa_handler = onSuspend;
    sigfillset(&tstp.sa_mask);
    tstp.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &tstp, nullptr);
    // What a run leaves outside its process group (setsid) is handed to the
    // runner when its parent dies, so that it can be found and ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A reader that goes away, or a file size limit (ulimit -f) reached,
    // is seen as a failed write, not a signal: the output is lost, said
    // and counted in the status like any other.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int stopSignal()
{
    return g_stopSignal;
}

void fillStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int n = open("/dev/null", O_RDWR);
            if (n >= 0 && n != fd) {
                dup2(n, fd);
                close(n);
            }
        }
}

const std::vector<int> &allowedCpus()
{
    static const std::vector<int> cpus = [] {
        std::vector<int> v;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set))
                    v.push_back(c);
        if (v.empty())
            v.push_back(0);
        return v;
    }();
    return cpus;
}

cpu_set_t firstCpus(int k)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < k && i < static_cast<int>(allowedCpus().size()); ++i)
        CPU_SET(allowedCpus()[static_cast<std::size_t>(i)], &set);
    return set;
}

namespace {

// The runner's limit, or the system's table, is full.
std::string descriptorsMessage(int e)
{
    struct rlimit rl;
    std::string limit = e == EMFILE && getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                            ? " (ulimit -n is " + std::to_string(rl.rlim_cur) + ")"
                            : "";
    return std::string(e == EMFILE ? "out of file descriptors" : "the system is out of file descriptors") + limit +
           ": cannot make the pipes to run a program";
}

} // namespace

OutOfDescriptors::OutOfDescriptors(int error) : std::runtime_error(descriptorsMessage(error)) {}

std::string runnerDir()
{
    char buf[4096];
    ssize_t k = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = k > 0 ? std::string(buf, static_cast<std::size_t>(k)) : std::string(".");
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string findOnPath(const std::string &word)
{
    // Only a regular file that may be run counts: a folder of the same name
    // earlier on PATH is passed over.
    auto runnable = [](const std::string &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (word.find('/') != std::string::npos)
        return runnable(word) ? word : std::string();
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string p = (dir.empty() ? "." : dir) + "/" + word;
        if (runnable(p))
            return p;
    }
    return std::string();
}

// The runner's children other than the program: what the program started
// and let leave its group (setsid), handed to the runner as its subreaper.
// Each is named, killed and reaped; what those had started comes next.
std::vector<std::string> endEscaped(pid_t program)
{
    std::vector<std::string> named;
    pid_t self = getpid();
    for (int sweep = 0; sweep < kEscapeSweeps; ++sweep) {
        bool any = false;
        DIR *proc = opendir("/proc");
        if (!proc)
            break;
        while (struct dirent *e = readdir(proc)) {
            char *end;
            long pid = std::strtol(e->d_name, &end, 10);
            if (*end || pid <= 0 || pid == program)
                continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string stat;
            std::getline(in, stat);
            std::size_t paren = stat.rfind(')');
            std::size_t open = stat.find('(');
            if (paren == std::string::npos || open == std::string::npos || paren + 4 > stat.size())
                continue;
            char state = stat[paren + 2];
            char *at = nullptr;
            long ppid = std::strtol(stat.c_str() + paren + 4, &at, 10);
            long group = std::strtol(at, nullptr, 10);
            if (ppid != self)
                continue;
            any = true;
            // One that stayed in the program's group was only handed over
            // when the program died, and is being killed with its group:
            // it did not leave. Only what left is named.
            if (state != 'Z' && group != program)
                named.push_back(std::to_string(pid) + " (" + stat.substr(open + 1, paren - open - 1) + ")");
            kill(static_cast<pid_t>(pid), SIGKILL);
            waitpid(static_cast<pid_t>(pid), nullptr, 0);
        }
        closedir(proc);
        if (!any)
            break;
    }
    return named;
}

} // namespace pc
