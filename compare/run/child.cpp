#include "run/child.h"
#include "run/own_process.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

bool makePipe(Fd &readEnd, Fd &writeEnd)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    readEnd.fd = p[0];
    writeEnd.fd = p[1];
    return true;
}

// One perf counter of the child: counting starts at its exec and takes in
// the threads it starts.
int openCounter(pid_t pid, uint32_t type, uint64_t config)
{
    struct perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = type;
    attr.config = config;
    attr.disabled = 1;
    attr.enable_on_exec = 1;
    attr.inherit = 1;
    attr.exclude_hv = 1;
    long fd = syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

std::optional<uint64_t> readCounter(const Fd &fd)
{
    uint64_t v = 0;
    if (fd.fd < 0 || read(fd.fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v))
        return std::nullopt;
    return v;
}

const std::size_t kErrKept = 64 * 1024;

// The runner's children other than the program: what the program started
// and let leave its group (setsid), handed to the runner as its subreaper.
// Each is named, killed and reaped; what those had started comes next.
std::vector<std::string> endEscaped(pid_t program)
{
    std::vector<std::string> named;
    pid_t self = getpid();
    for (int sweep = 0; sweep < 8; ++sweep) {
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
            long ppid = std::strtol(stat.c_str() + paren + 4, nullptr, 10);
            if (ppid != self)
                continue;
            any = true;
            if (state != 'Z')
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

} // namespace

ChildResult runChild(const Launch &launch, OutputReader &out)
{
    ChildResult r;
    Fd inR, inW, outR, outW, errR, errW, execR, execW, goR, goW;
    if (!makePipe(inR, inW) || !makePipe(outR, outW) || !makePipe(errR, errW) || !makePipe(execR, execW) ||
        !makePipe(goR, goW)) {
        r.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
        return r;
    }
    std::vector<char *> args;
    for (const std::string &a : launch.argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The runner's environment, less the names launch.env sets or unsets.
    auto named = [](const std::string &w) { return w.substr(0, w.find('=')); };
    std::vector<std::string> envWords;
    for (char **e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string &w : launch.env)
            replaced = replaced || named(w) == named(*e);
        if (!replaced)
            envWords.push_back(*e);
    }
    for (const std::string &w : launch.env)
        if (w.find('=') != std::string::npos)
            envWords.push_back(w);
    std::vector<char *> envp;
    for (std::string &w : envWords)
        envp.push_back(&w[0]);
    envp.push_back(nullptr);
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int i = 0; i < launch.cpus && i < static_cast<int>(allowedCpus().size()); ++i)
        CPU_SET(allowedCpus()[static_cast<std::size_t>(i)], &pinned);

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        r.startError = std::string("cannot fork: ") + std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        // Its own process group, so that a time-out, a stop or the end of
        // the run ends the program and whatever it started; and it dies
        // with the runner.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        for (int sig : stopSignals())
            signal(sig, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int e = 0;
        if (launch.cpus > 0 && sched_setaffinity(0, sizeof pinned, &pinned) != 0)
            e = errno;
        if (!e && (dup2(inR.fd, 0) < 0 || dup2(outW.fd, 1) < 0 || dup2(errW.fd, 2) < 0))
            e = errno;
        char go;
        // Waits until the parent has attached its counters.
        while (!e && read(goR.fd, &go, 1) < 0 && errno == EINTR) {
        }
        if (!e) {
            execve(args[0], args.data(), envp.data());
            e = errno;
        }
        ssize_t ignored = write(execW.fd, &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    setpgid(pid, pid);
        setRunningGroup(pid);
    Fd pidFd;
    pidFd.fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    Fd counters[4];
    if (launch.counters) {
        counters[0].fd = openCounter(pid, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_MIGRATIONS);
        counters[1].fd = openCounter(pid, PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES);
        counters[2].fd = openCounter(pid, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS);
        counters[3].fd = openCounter(pid, PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_MISSES);
    }
    inR.reset();
    outW.reset();
    errW.reset();
    execW.reset();
    goR.reset();
    Clock::time_point t0 = Clock::now();
    char go = 1;
    ssize_t ignored = write(goW.fd, &go, 1);
    (void)ignored;
    goW.reset();
    int execErr = 0;
    ssize_t got;
    while ((got = read(execR.fd, &execErr, sizeof execErr)) < 0 && errno == EINTR) {
    }
    r.started = got != static_cast<ssize_t>(sizeof execErr);
    if (!r.started)
        r.startError = std::strerror(execErr);
    execR.reset();

    fcntl(inW.fd, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (launch.input.empty() || !r.started)
        inW.reset();

    bool killed = false;
    auto killGroup = [&] {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        killed = true;
    };
    Clock::time_point deadline = t0 + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(launch.timeoutSeconds));
    Clock::time_point end{};
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    bool reaped = false;
    char buf[65536];
    auto reap = [&](int flags) {
        pid_t w;
        while ((w = wait4(pid, &status, flags, &usage)) < 0 && errno == EINTR) {
        }
        if (w != pid)
            return;
        reaped = true;
        end = Clock::now();
        r.wallMs = msBetween(t0, end);
        // Whatever it left in its group goes now; its output is read for one
        // more second at most.
        // (A group the runner killed itself is only being torn down.)
        if (kill(-pid, 0) == 0) {
            r.leftProcesses = !killed;
            kill(-pid, SIGKILL);
        }
        deadline = end + std::chrono::seconds(1);
    };
    while (!reaped || outR.fd >= 0 || errR.fd >= 0) {
        if (!killed && !reaped) {
            if (launch.stoppable && stopSignal()) {
                r.interrupted = true;
                killGroup();
            } else if (Clock::now() >= deadline) {
                r.timedOut = true;
                killGroup();
            }
        }
        if (reaped && Clock::now() >= deadline) {
            r.outputHeldOpen = true;
            break;
        }
        struct pollfd fds[5];
        int n = 0;
        int iOut = -1, iErr = -1, iIn = -1, iPid = -1, iStop = -1;
        if (outR.fd >= 0)
            fds[iOut = n++] = {outR.fd, POLLIN, 0};
        if (errR.fd >= 0)
            fds[iErr = n++] = {errR.fd, POLLIN, 0};
        if (inW.fd >= 0)
            fds[iIn = n++] = {inW.fd, POLLOUT, 0};
        if (!reaped && pidFd.fd >= 0)
            fds[iPid = n++] = {pidFd.fd, POLLIN, 0};
        if (!killed && launch.stoppable && stopPipeFd() >= 0)
            fds[iStop = n++] = {stopPipeFd(), POLLIN, 0};
        double left = msBetween(Clock::now(), deadline);
        int wait = left <= 0 ? 0 : left > 1e9 ? 1000000000 : static_cast<int>(left) + 1;
        if (killed && !reaped)
            wait = std::min(wait, 100); // a killed program is reaped soon
        if (pidFd.fd < 0 && !reaped)
            wait = std::min(wait, 10);  // no pidfd: look for its end now and then
        int ready = poll(fds, static_cast<nfds_t>(n), wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            if (iIn >= 0 && fds[iIn].revents) {
                ssize_t w = write(inW.fd, launch.input.data() + written, launch.input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == launch.input.size())
                    inW.reset();
            }
            if (iOut >= 0 && fds[iOut].revents) {
                ssize_t k = read(outR.fd, buf, sizeof buf);
                if (k > 0) {
                    if (!r.stoppedByReader && !out.take(buf, static_cast<std::size_t>(k))) {
                        r.stoppedByReader = true;
                        if (!reaped)
                            killGroup();
                        outR.reset();
                    }
                } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
                    outR.reset();
                }
            }
            if (iErr >= 0 && fds[iErr].revents) {
                ssize_t k = read(errR.fd, buf, sizeof buf);
                if (k > 0) {
                    if (r.err.size() < kErrKept)
                        r.err.append(buf, std::min(static_cast<std::size_t>(k), kErrKept - r.err.size()));
                } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
                    errR.reset();
                }
            }
            if (iStop >= 0 && fds[iStop].revents) {
                char c;
                while (read(stopPipeFd(), &c, 1) > 0) {
                }
            }
        }
        if (!reaped && (pidFd.fd < 0 || (iPid >= 0 && ready > 0 && fds[iPid].revents) || killed))
            reap(killed ? 0 : WNOHANG);
    }
    if (!reaped) {
        if (!killed)
            killGroup();
        reap(0);
    }
    r.suspended = setRunningGroup(0);
    r.escaped = endEscaped(pid);
    r.userMs = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0;
    r.sysMs = usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    r.peakKiB = usage.ru_maxrss;
    r.voluntarySwitches = usage.ru_nvcsw;
    r.involuntarySwitches = usage.ru_nivcsw;
    if (r.started) {
        r.migrations = readCounter(counters[0]);
        r.cycles = readCounter(counters[1]);
        r.instructions = readCounter(counters[2]);
        r.cacheMisses = readCounter(counters[3]);
    }
    if (WIFEXITED(status))
        r.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

} // namespace pc
