#include "run/child.h"
#include "run/own_process.h"
#include "run/limits.h"
#include "run/perf.h"

#include <cerrno>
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

// The runner's environment, less the names launch.env sets or unsets, with
// what it sets.
std::vector<std::string> childEnvironment(const std::vector<std::string> &env)
{
    auto named = [](const std::string &w) { return w.substr(0, w.find('=')); };
    std::vector<std::string> words;
    for (char **e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string &w : env)
            replaced = replaced || named(w) == named(*e);
        if (!replaced)
            words.push_back(*e);
    }
    for (const std::string &w : env)
        if (w.find('=') != std::string::npos)
            words.push_back(w);
    return words;
}

// One run of a program, in steps: spawn (forked, held before its exec),
// counters (attached while it waits), go (let it exec), pump (input out,
// output in, the time-out and stop signals kept, until it ended and its
// output closed), reap (its status and what it used) and figures.
class ChildProcess {
public:
    ChildProcess(const Launch &launch, OutputReader &out) : launch_(launch), out_(out) {}

    ChildResult run()
    {
        if (!spawn())
            return r_;
        counters();
        go();
        pump();
        if (!reaped_) {
            if (!killed_)
                killGroup();
            reap(0);
        }
        figures();
        return r_;
    }

private:
    bool spawn()
    {
        if (!makePipe(inR_, inW_) || !makePipe(outR_, outW_) || !makePipe(errR_, errW_) ||
            !makePipe(execR_, execW_) || !makePipe(goR_, goW_)) {
            if (errno == EMFILE || errno == ENFILE)
                throw OutOfDescriptors(errno);
            r_.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
            return false;
        }
        std::vector<char *> args;
        for (const std::string &a : launch_.argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envWords = childEnvironment(launch_.env);
        std::vector<char *> envp;
        for (std::string &w : envWords)
            envp.push_back(&w[0]);
        envp.push_back(nullptr);
        cpu_set_t pinned = firstCpus(launch_.cpus);
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) {
            r_.startError = std::string("cannot fork: ") + std::strerror(errno);
            return false;
        }
        if (pid_ == 0)
            execChild(parent, pinned, args, envp);
        setpgid(pid_, pid_);
        setRunningGroup(pid_);
        pidFd_.fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        return true;
    }

    // In the child: only async-signal-safe calls from here to the exec.
    [[noreturn]] void execChild(pid_t parent, const cpu_set_t &pinned, std::vector<char *> &args,
                                std::vector<char *> &envp)
    {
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
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int e = 0;
        if (launch_.cpus > 0 && sched_setaffinity(0, sizeof pinned, &pinned) != 0)
            e = errno;
        if (!e && (dup2(inR_.fd, 0) < 0 || dup2(outW_.fd, 1) < 0 || dup2(errW_.fd, 2) < 0))
            e = errno;
        char go;
        // Waits until the parent has attached its counters.
        while (!e && read(goR_.fd, &go, 1) < 0 && errno == EINTR) {
        }
        if (!e) {
            execve(args[0], args.data(), envp.data());
            e = errno;
        }
        ssize_t ignored = write(execW_.fd, &e, sizeof e);
        (void)ignored;
        _exit(127);
    }

    void counters()
    {
        if (!launch_.counters)
            return;
        counters_[0].fd = openCounter(pid_, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_MIGRATIONS);
        counters_[1].fd = openCounter(pid_, PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES);
        counters_[2].fd = openCounter(pid_, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS);
        counters_[3].fd = openCounter(pid_, PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_MISSES);
    }

    // Lets the child exec, and learns whether it could.
    void go()
    {
        inR_.reset();
        outW_.reset();
        errW_.reset();
        execW_.reset();
        goR_.reset();
        t0_ = Clock::now();
        char go = 1;
        ssize_t ignored = write(goW_.fd, &go, 1);
        (void)ignored;
        goW_.reset();
        int execErr = 0;
        ssize_t got;
        while ((got = read(execR_.fd, &execErr, sizeof execErr)) < 0 && errno == EINTR) {
        }
        r_.started = got != static_cast<ssize_t>(sizeof execErr);
        if (!r_.started)
            r_.startError = std::strerror(execErr);
        execR_.reset();
        fcntl(inW_.fd, F_SETFL, O_NONBLOCK);
        if (launch_.input.empty() || !r_.started)
            inW_.reset();
        deadline_ = t0_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(launch_.timeoutSeconds));
    }

    void killGroup()
    {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        killed_ = true;
    }

    void pump()
    {
        while (!reaped_ || outR_.fd >= 0 || errR_.fd >= 0) {
            if (!killed_ && !reaped_) {
                if (launch_.stoppable && stopSignal()) {
                    r_.interrupted = true;
                    killGroup();
                } else if (Clock::now() >= deadline_) {
                    r_.timedOut = true;
                    killGroup();
                }
            }
            if (reaped_ && Clock::now() >= deadline_) {
                r_.outputHeldOpen = true;
                break;
            }
            int ready = 0;
            if (!pollOnce(ready))
                break;
            if (!reaped_ && (pidFd_.fd < 0 || (iPid_ >= 0 && ready > 0 && fds_[iPid_].revents) || killed_))
                reap(killed_ ? 0 : WNOHANG);
        }
    }

    // One wait for the child's pipes, its end or a stop, and what came, with
    // poll's count of ready descriptors (-1 when a signal cut it short).
    // False: poll failed.
    bool pollOnce(int &ready)
    {
        int n = 0;
        int iOut = -1, iErr = -1, iIn = -1, iStop = -1;
        iPid_ = -1;
        if (outR_.fd >= 0)
            fds_[iOut = n++] = {outR_.fd, POLLIN, 0};
        if (errR_.fd >= 0)
            fds_[iErr = n++] = {errR_.fd, POLLIN, 0};
        if (inW_.fd >= 0)
            fds_[iIn = n++] = {inW_.fd, POLLOUT, 0};
        if (!reaped_ && pidFd_.fd >= 0)
            fds_[iPid_ = n++] = {pidFd_.fd, POLLIN, 0};
        if (!killed_ && launch_.stoppable && stopPipeFd() >= 0)
            fds_[iStop = n++] = {stopPipeFd(), POLLIN, 0};
        double left = msBetween(Clock::now(), deadline_);
        int wait = left <= 0 ? 0 : left > 1e9 ? 1000000000 : static_cast<int>(left) + 1;
        if (killed_ && !reaped_)
            wait = std::min(wait, kReapPollMs); // a killed program is reaped soon
        if (pidFd_.fd < 0 && !reaped_)
            wait = std::min(wait, kNoPidfdPollMs); // no pidfd: look for its end now and then
        ready = poll(fds_, static_cast<nfds_t>(n), wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            if (iIn >= 0 && fds_[iIn].revents)
                writeInput();
            if (iOut >= 0 && fds_[iOut].revents)
                readOutput();
            if (iErr >= 0 && fds_[iErr].revents)
                readErrors();
            if (iStop >= 0 && fds_[iStop].revents) {
                char c;
                while (read(stopPipeFd(), &c, 1) > 0) {
                }
            }
        }
        return true;
    }

    void writeInput()
    {
        const std::string &input = launch_.input;
        ssize_t w = write(inW_.fd, input.data() + written_, input.size() - written_);
        if (w > 0)
            written_ += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written_ == input.size())
            inW_.reset();
    }

    void readOutput()
    {
        ssize_t k = read(outR_.fd, buf_.data(), buf_.size());
        if (k > 0) {
            if (!r_.stoppedByReader && !out_.take(buf_.data(), static_cast<std::size_t>(k))) {
                r_.stoppedByReader = true;
                if (!reaped_)
                    killGroup();
                outR_.reset();
            }
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
            outR_.reset();
        }
    }

    void readErrors()
    {
        ssize_t k = read(errR_.fd, buf_.data(), buf_.size());
        if (k > 0) {
            if (r_.err.size() < kErrKept)
                r_.err.append(buf_.data(), std::min(static_cast<std::size_t>(k), kErrKept - r_.err.size()));
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
            errR_.reset();
        }
    }

    void reap(int flags)
    {
        pid_t w;
        while ((w = wait4(pid_, &status_, flags, &usage_)) < 0 && errno == EINTR) {
        }
        if (w != pid_)
            return;
        reaped_ = true;
        Clock::time_point end = Clock::now();
        r_.wallMs = msBetween(t0_, end);
        // Whatever it left in its group goes now; its output is read for one
        // more second at most.
        // (A group the runner killed itself is only being torn down.)
        if (kill(-pid_, 0) == 0) {
            r_.leftProcesses = !killed_;
            kill(-pid_, SIGKILL);
        }
        deadline_ = end + std::chrono::seconds(kOutputGraceSeconds);
    }

    void figures()
    {
        r_.suspended = setRunningGroup(0);
        r_.escaped = endEscaped(pid_);
        if (WIFEXITED(status_))
            r_.exitStatus = WEXITSTATUS(status_);
        else if (WIFSIGNALED(status_))
            r_.signal = WTERMSIG(status_);
        // What the kernel counted of a program that never started is the
        // runner's own forked copy: no figure of the program at all.
        if (!r_.started) {
            static_cast<Figures &>(r_) = Figures();
            return;
        }
        r_.userMs = usage_.ru_utime.tv_sec * 1000.0 + usage_.ru_utime.tv_usec / 1000.0;
        r_.sysMs = usage_.ru_stime.tv_sec * 1000.0 + usage_.ru_stime.tv_usec / 1000.0;
        r_.peakKiB = usage_.ru_maxrss;
        r_.voluntarySwitches = usage_.ru_nvcsw;
        r_.involuntarySwitches = usage_.ru_nivcsw;
        r_.migrations = readCounter(counters_[0].fd);
        r_.cycles = readCounter(counters_[1].fd);
        r_.instructions = readCounter(counters_[2].fd);
        r_.cacheMisses = readCounter(counters_[3].fd);
    }

    const Launch &launch_;
    OutputReader &out_;
    ChildResult r_;
    Fd inR_, inW_, outR_, outW_, errR_, errW_, execR_, execW_, goR_, goW_, pidFd_;
    Fd counters_[4];
    pid_t pid_ = -1;
    Clock::time_point t0_{}, deadline_{};
    int status_ = 0;
    struct rusage usage_ = {};
    bool reaped_ = false, killed_ = false;
    std::size_t written_ = 0;
    struct pollfd fds_[5] = {};
    int iPid_ = -1;
    // On the heap: a runner under a small stack limit (ulimit -s 64) runs
    // as well as any.
    std::vector<char> buf_ = std::vector<char>(kPipeChunk);
};

} // namespace

ChildResult runChild(const Launch &launch, OutputReader &out)
{
    return ChildProcess(launch, out).run();
}

} // namespace pc
