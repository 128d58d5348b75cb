/*
 * Runs the programs of the build under test as child processes and collects what they print.
 * programPath() and run() pick the executable from the environment, runPath() retries a run whose
 * standard error shows a named transient failure, and runOnce() forks, wires the three standard
 * streams, feeds input and drains output through one poll loop until a deadline, then reaps the
 * child and kills its process group. text(), lines() and words() shape expected and actual output
 * for comparison.
 */
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

extern char **environ;

namespace harness {

namespace {

// A variable that is unset and one that is set but empty both give the fallback.
std::string envOr(const char *name, const std::string &fallback)
{
    const char *v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// Monotonic, so deadlines and measured times do not jump with changes to the wall clock.
double nowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::vector<std::string> splitWords(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The poll loop depends on this: a read or write that cannot proceed returns EAGAIN instead of
// blocking the whole run.
void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// With SUITE_BIN_DIR unset and SUITE_EXE_SUFFIX ".exe", "x" becomes the default directory plus
// "/x.exe".
std::string programPath(const std::string &name)
{
    return envOr("SUITE_BIN_DIR", SUITE_DEFAULT_BIN_DIR) + "/" + name +
           envOr("SUITE_EXE_SUFFIX", "");
}

bool programExists(const std::string &name)
{
    struct stat st;
    return stat(programPath(name).c_str(), &st) == 0;
}

bool windowsBuild()
{
    return !envOr("SUITE_EXE_SUFFIX", "").empty();
}

// Unlike envOr(), a variable that is set but empty is used as is.
std::string pauseText()
{
    const char *v = std::getenv("SUITE_PAUSE_TEXT");
    return v ? std::string(v) : std::string("Press any key to continue . . . \n");
}

std::string helperPath(const std::string &file)
{
    return std::string(SUITE_HELPER_DIR) + "/" + file;
}

// With SUITE_CRLF=1, "a\nb" becomes "a\r\nb"; any other value leaves the text unchanged.
std::string text(const std::string &s)
{
    if (envOr("SUITE_CRLF", "0") != "1")
        return s;
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// One trailing \r per line is dropped and empty middle lines are kept, so "a\r\n\nb" gives {"a",
// "", "b"}; a final newline adds no empty line.
std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') {
            if (!cur.empty() && cur.back() == '\r')
                cur.pop_back();
            out.push_back(cur);
            cur.clear();
        } else {
            cur += s[i];
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

std::vector<std::string> words(const std::string &s)
{
    return splitWords(s);
}

// A native run ignores SUITE_BIN_DIR and the suffix, and in runPath() and runOnce() also skips the
// retry and the run prefix.
RunResult run(const std::string &program, const RunOptions &options)
{
    if (options.native)
        return runPath(std::string(SUITE_DEFAULT_BIN_DIR) + "/" + program, options);
    return runPath(programPath(program), options);
}

namespace {
RunResult runOnce(const std::string &path, const RunOptions &options);
} // namespace

RunResult runPath(const std::string &path, const RunOptions &options)
{
    // A loader such as Wine can fail on its own (its server drops a
    // connection); SUITE_RETRY_ON names the text of such a failure on
    // standard error, and that run alone is tried again.
    const std::string transient = options.native ? "" : envOr("SUITE_RETRY_ON", "");
    RunResult r = runOnce(path, options);
    // At most two retries, three runs in all; each retry replaces the earlier result, so the last
    // one is returned.
    for (int retry = 0; retry < 2 && !transient.empty() &&
                        r.err.find(transient) != std::string::npos;
         ++retry)
        r = runOnce(path, options);
    return r;
}

namespace {

RunResult runOnce(const std::string &path, const RunOptions &options)
{
    RunResult result;
    std::vector<std::string> argv;
    // SUITE_RUN_PREFIX words come first, so a prefix "wine" gives {"wine", path, args...}; execve
    // does not search PATH, so the first word must be a path.
    if (!options.native)
        argv = splitWords(envOr("SUITE_RUN_PREFIX", ""));
    argv.push_back(path);
    argv.insert(argv.end(), options.args.begin(), options.args.end());

    // Rebuilds the environment as a map so that options.env overrides inherited variables by name
    // instead of adding duplicates.
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string kv(*e);
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto &kv : options.env)
        env[kv.first] = kv.second;
    std::vector<std::string> envStrings;
    for (const auto &kv : env)
        envStrings.push_back(kv.first + "=" + kv.second);

    // O_CLOEXEC keeps these descriptors out of the executed program; the copies dup2 makes on 0, 1
    // and 2 do not carry the flag.
    int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2];
    if (options.stdinMode == Stdin::Pipe && pipe2(inPipe, O_CLOEXEC) != 0)
        return result.started = false, result;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result.started = false, result;

    // These pointers point into argv and envStrings, which stay alive in the child until execve.
    std::vector<char *> cargv, cenv;
    for (auto &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto &e : envStrings)
        cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);

    // fork rather than posix_spawn: the child needs its own process group
    // (to kill the whole tree on a time-out) and a memory limit.
    const double startedAt = nowSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        // Its own process group lets kill(-pid) reach the program and any children it starts.
        setpgid(0, 0);
        // An ignored SIGPIPE survives exec; a handled one (of the test
        // process) would become the default anyway, so say which.
        signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (options.stdinMode == Stdin::Pipe) {
            dup2(inPipe[0], 0);
        } else if (options.stdinMode == Stdin::Closed) {
            close(0);
        } else {
            // The default standard input is /dev/null, so a program that reads it sees end of file
            // at once.
            int fd = open("/dev/null", O_RDONLY);
            dup2(fd, 0);
        }
        // Writes to /dev/full fail with ENOSPC, for checking how a program handles a failing
        // standard output.
        if (options.stdoutMode == Stdout::DevFull) {
            int fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
            close(fd);
        } else if (options.stdoutMode == Stdout::Closed) {
            close(1);
        } else {
            dup2(outPipe[1], 1);
        }
        dup2(errPipe[1], 2);
        // RLIMIT_AS caps the child's address space, so an allocation past the limit fails.
        if (options.memoryLimitBytes > 0) {
            rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.memoryLimitBytes);
            setrlimit(RLIMIT_AS, &rl);
        }
        execve(cargv[0], cargv.data(), cenv.data());
        // Exit status 127 together with this message marks an exec failure, which the parent tells
        // apart from a program exiting 127.
        dprintf(2, "harness: cannot execute %s: %s\n", cargv[0], strerror(errno));
        _exit(127);
    }
    // The parent closes the child's pipe ends so that its reads see end of file once the child
    // side has closed them.
    if (options.stdinMode == Stdin::Pipe)
        close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        if (options.stdinMode == Stdin::Pipe)
            close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        result.started = false;
        return result;
    }
    // Set in both processes so the group exists before the parent can signal it, whichever process
    // runs first.
    setpgid(pid, pid);
    // A program that ends before it has read its input must not take the
    // test down with a SIGPIPE on the input pipe.
    signal(SIGPIPE, SIG_IGN);

    int inFd = options.stdinMode == Stdin::Pipe ? inPipe[1] : -1;
    if (inFd >= 0) {
        setNonBlocking(inFd);
        // No input: closing the pipe at once gives the program end of file on its first read.
        if (options.input.empty()) {
            close(inFd);
            inFd = -1;
        }
    }
    setNonBlocking(outPipe[0]);
    setNonBlocking(errPipe[0]);
    int outFd = outPipe[0], errFd = errPipe[0];
    size_t written = 0;
    double deadline = nowSeconds() + options.timeoutSeconds;
    double readerGoneAt = -1;
    char buf[65536];

    // The loop ends when both output pipes have closed; a pending input pipe alone does not keep
    // it running.
    while (outFd >= 0 || errFd >= 0) {
        double left = deadline - nowSeconds();
        if (left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        // The extra millisecond keeps a fraction of a millisecond left from rounding down to a
        // zero timeout and spinning.
        int ready = poll(fds, n, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            int fd = fds[i].fd;
            if (fd == inFd) {
                ssize_t w = write(fd, options.input.data() + written,
                                  options.input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                // A hard write error such as EPIPE means the reader went away: the rest of the
                // input is dropped and the pipe closed.
                if (w < 0 && errno != EAGAIN && errno != EINTR)
                    written = options.input.size(); // reader went away
                if (written >= options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) {
                (fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(r));
                // ReaderGone closes standard output after readerBytes bytes, like a consumer that
                // quits, and notes when so the program's time to exit afterwards can be measured.
                if (fd == outFd && options.stdoutMode == Stdout::ReaderGone &&
                    result.out.size() >= options.readerBytes) {
                    close(outFd);
                    outFd = -1;
                    readerGoneAt = nowSeconds();
                }
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                (fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);

    // Output is closed; the program may still be running (a child kept the
    // pipes, or it ignores them). Wait for it within the same deadline.
    int status = 0;
    // Polls for exit every millisecond; past the deadline the group is killed and the wait blocks
    // until the child is reaped.
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            if (readerGoneAt >= 0)
                result.secondsAfterReaderGone = nowSeconds() - readerGoneAt;
            break;
        }
        if (w < 0 && errno != EINTR)
            break;
        if (!result.timedOut && nowSeconds() > deadline) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
        }
        if (result.timedOut) {
            waitpid(pid, &status, 0);
            break;
        }
        usleep(1000);
    }
    result.wallSeconds = nowSeconds() - startedAt;
    // Killing the group again removes descendants that outlived the program itself.
    kill(-pid, SIGKILL); // anything the program left behind
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // Only the harness's own message at the very start of stderr marks the run as not started; a
    // program that exits 127 by itself stays started.
    if (result.exitStatus == 127 && result.err.find("harness: cannot execute") == 0)
        result.started = false;
    return result;
}

} // namespace

// Output is cut to 400 characters of stdout and 2000 of stderr to keep failure messages short.
std::string describe(const RunResult &r)
{
    std::ostringstream s;
    s << "exit=" << r.exitStatus << " signal=" << r.signal
      << " timedOut=" << r.timedOut << " started=" << r.started << "\nstdout("
      << r.out.size() << "): " << r.out.substr(0, 400) << "\nstderr: " << r.err.substr(0, 2000);
    return s.str();
}

} // namespace harness
