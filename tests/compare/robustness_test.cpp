// prime-compare as a careless or hostile user runs it: programs that hang,
// leave processes behind, hold their output open, flood it or report
// impossible times; stop signals and a killed runner; closed and full
// descriptors, a descriptor limit and a memory limit; a gnuplot that hangs;
// bad usage. Each run must end with the right exit status, write what it
// can, and leave no program running and no scratch file behind.
//
// The programs are the shell scripts of fakes/bin; FAKE_MODE (passed on
// through the runner) picks how one misbehaves, and each writes its pid
// and those of what it leaves behind into FAKE_STATE.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ROBUST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ROBUST_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kFakes = std::string(FAKES_DIR) + "/bin";
const std::string kHangingGnuplot = std::string(FAKES_DIR) + "/path";
const std::string kQuickLister = std::string(FAKES_DIR) + "/big";

#ifdef ROBUST_SANITIZED
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Gone, or a zombie nobody has reaped yet: it runs no more.
bool gone(pid_t pid)
{
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return stat.empty() || paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' ||
           stat[paren + 2] == 'X';
}

bool goneWithin(pid_t pid, double seconds)
{
    Clock::time_point t0 = Clock::now();
    while (!gone(pid)) {
        if (secondsSince(t0) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Context switches of a process so far, from /proc.
long switches(pid_t pid)
{
    long total = 0;
    for (const std::string &l : lines(slurp("/proc/" + std::to_string(pid) + "/status")))
        if (l.rfind("voluntary_ctxt_switches:", 0) == 0 || l.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol(l.substr(l.find(':') + 1).c_str());
    return total;
}

enum class Stream { Normal, Closed, Full };

struct Invocation {
    std::vector<std::string> args;        // after the runner's path
    std::vector<std::string> env;         // NAME=value, added or replaced
    std::vector<std::string> wrapper;     // a command the runner is started through
    std::string runner = PRIME_COMPARE_PATH;
    Stream in = Stream::Normal, out = Stream::Normal, err = Stream::Normal;
    rlim_t fileLimit = 0;                 // RLIMIT_NOFILE when > 0
    rlim_t memoryLimit = 0;               // RLIMIT_AS when > 0
    rlim_t fileSizeLimit = 0;             // RLIMIT_FSIZE (bytes) when > 0
    rlim_t stackLimit = 0;                // RLIMIT_STACK (bytes) when > 0
};

struct Ended {
    int status = -1;   // exit status
    int signal = 0;
    bool hung = false; // killed by the test after its time-out
    std::string out, err;
    long peakKiB = 0;  // the runner's, or the largest of what it waited for
    double seconds = 0;
};

std::ostream &operator<<(std::ostream &os, const Ended &e)
{
    return os << "status " << e.status << " signal " << e.signal << (e.hung ? " (hung)" : "") << " after "
              << e.seconds << " s\n--- stdout:\n"
              << e.out.substr(0, 4000) << "\n--- stderr:\n"
              << e.err.substr(0, 4000);
}

// Each test in a folder of its own: TMPDIR of the runner (empty after every
// run that was not killed), the fakes' state, the files written.
class Robust : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What a program leaves behind is handed to this process, not lost.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const char *base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/prime-compare-robust.XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr) << std::strerror(errno);
        dir_ = buf.data();
        fs::create_directory(scratch());
        fs::create_directory(state());
    }

    void TearDown() override
    {
        // Whatever a fake left (a process of another session holding its
        // output) is killed here, and every orphan reaped. Only a sleep:
        // a pid long dead may have been given to another process.
        for (const auto &e : fs::directory_iterator(state())) {
            pid_t pid = static_cast<pid_t>(std::atol(slurp(e.path()).c_str()));
            if (pid > 1 && !gone(pid) && slurp("/proc/" + std::to_string(pid) + "/cmdline").rfind("sleep", 0) == 0)
                kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string scratch() const { return path("tmp"); }
    Invocation withHangingGnuplot();
    std::string state() const { return path("state"); }

    // The pid a fake wrote, once it is there.
    pid_t fakePid(const std::string &file, double seconds = 20)
    {
        Clock::time_point t0 = Clock::now();
        while (secondsSince(t0) < seconds) {
            std::string text = slurp(state() + "/" + file);
            if (!text.empty() && text.back() == '\n')
                return static_cast<pid_t>(std::atol(text.c_str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    void expectNoScratchLeft()
    {
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(scratch()))
            left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << "left in TMPDIR: " << ::testing::PrintToString(left);
    }

    // Starts the runner in a process group of its own, in the test's
    // folder, its output into files.
    pid_t start(const Invocation &inv)
    {
        std::vector<std::string> argv = inv.wrapper;
        argv.push_back(inv.runner);
        // A run that names no page writes it here, not beside the runner.
        if (std::none_of(inv.args.begin(), inv.args.end(), [](const std::string &a) {
                return a == "--html" || a == "--no-html" || a.rfind("--html=", 0) == 0;
            }))
            argv.insert(argv.end(), {"--html", path("page.html")});
        argv.insert(argv.end(), inv.args.begin(), inv.args.end());
        std::vector<std::string> env;
        std::vector<std::string> extra = {"TMPDIR=" + scratch(), "FAKE_STATE=" + state()};
        extra.insert(extra.end(), inv.env.begin(), inv.env.end());
        for (char **e = environ; *e; ++e) {
            std::string w = *e;
            bool replaced = false;
            for (const std::string &x : extra)
                replaced = replaced || w.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(w);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char *> cargv, cenv;
        for (std::string &a : argv)
            cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        for (std::string &w : env)
            cenv.push_back(&w[0]);
        cenv.push_back(nullptr);
        std::string outFile = path("stdout"), errFile = path("stderr");
        std::string dirCopy = dir_;

        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            auto place = [](Stream how, int fd, const char *file, int flags) {
                if (how == Stream::Closed) {
                    close(fd);
                    return;
                }
                int f = open(how == Stream::Full ? "/dev/full" : file, flags, 0644);
                if (f < 0 || dup2(f, fd) < 0)
                    _exit(120);
                close(f);
            };
            place(inv.in, 0, "/dev/null", O_RDONLY);
            place(inv.out, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
            place(inv.err, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            if (inv.fileLimit) {
                struct rlimit rl = {inv.fileLimit, inv.fileLimit};
                setrlimit(RLIMIT_NOFILE, &rl);
            }
            if (inv.memoryLimit) {
                struct rlimit rl = {inv.memoryLimit, inv.memoryLimit};
                setrlimit(RLIMIT_AS, &rl);
            }
            if (inv.fileSizeLimit) {
                struct rlimit rl = {inv.fileSizeLimit, inv.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &rl);
            }
            if (inv.stackLimit) {
                struct rlimit rl = {inv.stackLimit, inv.stackLimit};
                setrlimit(RLIMIT_STACK, &rl);
            }
            if (chdir(dirCopy.c_str()) != 0)
                _exit(121);
            execvpe(cargv[0], cargv.data(), cenv.data());
            _exit(122);
        }
        setpgid(pid, pid);
        started_ = Clock::now();
        return pid;
    }

    // Waits for the runner; past the time-out its group is killed and the
    // run counts as hung.
    Ended finish(pid_t pid, double timeout)
    {
        Ended e;
        int status = 0;
        struct rusage usage;
        std::memset(&usage, 0, sizeof usage);
        for (;;) {
            pid_t w = wait4(pid, &status, WNOHANG, &usage);
            if (w == pid)
                break;
            if (w < 0 && errno != EINTR) {
                ADD_FAILURE() << "wait4: " << std::strerror(errno);
                return e;
            }
            if (secondsSince(started_) > timeout) {
                e.hung = true;
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                wait4(pid, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        e.seconds = secondsSince(started_);
        if (WIFEXITED(status))
            e.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            e.signal = WTERMSIG(status);
        e.peakKiB = usage.ru_maxrss;
        e.out = slurp(path("stdout"));
        e.err = slurp(path("stderr"));
        return e;
    }

    // A whole run, which must leave no scratch file.
    Ended run(const Invocation &inv, double timeout = 60)
    {
        Ended e = finish(start(inv), timeout);
        expectNoScratchLeft();
        return e;
    }

    std::string dir_;
    Clock::time_point started_;
};

// One run of each row, quickly: the fakes answer for these bounds.
std::vector<std::string> quick(const std::string &only, const std::string &bin = kFakes,
                               const std::string &listers = "100")
{
    // The fakes play their programs at one bound: no checks at others.
    return {"--bin", bin, "--only", only, "--runs", "1", "--warmup", "0", "--no-trace", "--cpus", "1", "--quiet",
            "--n", "counters=1e4", "--n", "listers=" + listers, "--no-edge-bounds", "--verify-runs", "0"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

json readJson(const std::string &file)
{
    // The parser refuses text that is not UTF-8.
    try {
        return json::parse(slurp(file));
    } catch (const json::exception &e) {
        ADD_FAILURE() << file << ": " << e.what();
        return json::object();
    }
}

json row(const json &doc, const std::string &name)
{
    if (doc.contains("results"))
        for (const json &r : doc["results"])
            if (r.value("row", "") == name)
                return r;
    ADD_FAILURE() << "no row " << name << " in the JSON";
    return json::object();
}

// The cases of a table by their names in failure messages.
template <class Case>
auto operator<<(std::ostream &os, const Case &c) -> decltype(c.name, os)
{
    return os << c.name;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The table's line of a row.
bool tableHasRow(const std::string &table, const std::string &program, const std::string &result)
{
    for (const std::string &l : lines(table)) {
        std::istringstream words(l);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.size() > 4 && w[1] == program && std::find(w.begin(), w.end(), result) != w.end())
            return true;
    }
    return false;
}

// ---- Outputs that cannot be written ------------------------------------

struct Unwritable {
    const char *name;
    const char *option;     // the output sent to a bad place; "" for the table
    const char *where;      // that place
    const char *named;      // what the message must name
};

class UnwritableOutput : public Robust, public ::testing::WithParamInterface<Unwritable> {};

// Every other output is still written, one message names what was lost,
// and the exit status says so.
TEST_P(UnwritableOutput, OthersAreWrittenAndTheStatusIsThree)
{
    const Unwritable &c = GetParam();
    std::string option = c.option;
    Invocation inv;
    inv.args = quick("tally-serial,squarestep-serial");
    for (const char *o : {"--json", "--csv", "--markdown"})
        inv.args.insert(inv.args.end(), {o, o == option ? c.where : path(std::string("report") + (o + 1))});
    if (option.empty())
        inv.out = Stream::Full;
    Ended e = run(inv);
    EXPECT_EQ(e.status, 3) << e;
    std::vector<std::string> errLines = lines(e.err);
    ASSERT_EQ(errLines.size(), 1u) << e;
    EXPECT_TRUE(has(errLines[0], c.named)) << e;
    if (option != "--json") {
        json doc = readJson(path("report-json"));
        EXPECT_EQ(row(doc, "tally-serial").value("status", ""), "ok");
    }
    if (option != "--csv") {
        EXPECT_TRUE(has(slurp(path("report-csv")), "squarestep-serial"));
    }
    if (option != "--markdown") {
        EXPECT_TRUE(has(slurp(path("report-markdown")), "squarestep-serial"));
    }
    if (!option.empty()) {
        EXPECT_TRUE(tableHasRow(e.out, "tally-serial", "ok")) << e;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Robust, UnwritableOutput,
    ::testing::Values(Unwritable{"JsonInNoFolder", "--json", "/nonexistent/dir/x.json", "/nonexistent/dir/x.json"},
                      Unwritable{"CsvInNoFolder", "--csv", "/nonexistent/dir/x.csv", "/nonexistent/dir/x.csv"},
                      Unwritable{"MarkdownInNoFolder", "--markdown", "/nonexistent/dir/x.md", "/nonexistent/dir/x.md"},
                      Unwritable{"JsonOnAFullDevice", "--json", "/dev/full", "/dev/full"},
                      Unwritable{"TableOnAFullDevice", "", "", "table"}),
    [](const ::testing::TestParamInfo<Unwritable> &i) { return std::string(i.param.name); });

TEST_F(Robust, ChartThatCannotBeWrittenIsStatusThree)
{
    if (access("/usr/bin/gnuplot", X_OK) != 0 && system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--chart", "/nonexistent/dir/c.svg", "--json",
                                                                path("r.json")};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 3) << e;
    EXPECT_TRUE(has(e.err, "/nonexistent/dir/c.svg")) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "tally-serial").value("status", ""), "ok");
}

// A run of tally-serial that asks for a chart from a gnuplot that never
// finishes, given 2 s.
Invocation Robust::withHangingGnuplot()
{
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--chart", path("c.svg"), "--json", path("r.json")};
    const char *pathVar = std::getenv("PATH");
    inv.env = {"PATH=" + kHangingGnuplot + ":" + (pathVar ? pathVar : "/usr/bin:/bin"),
               "PRIME_COMPARE_GNUPLOT_TIMEOUT=2"};
    return inv;
}

// gnuplot is stopped at its time-out, with what it started; the report is
// still written.
TEST_F(Robust, GnuplotThatHangsIsStopped)
{
    Invocation inv = withHangingGnuplot();
    std::ofstream(path("c.svg")) << "the old chart";
    Ended e = run(inv, 30);
    EXPECT_EQ(slurp(path("c.svg")), "the old chart") << "half a chart replaced a whole one";
    EXPECT_EQ(e.status, 3) << e;
    EXPECT_LT(e.seconds, 15) << e;
    EXPECT_TRUE(has(e.err, "gnuplot") && has(e.err, "2 s")) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "tally-serial").value("status", ""), "ok");
    pid_t helper = fakePid("gnuplot.pid", 1);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(goneWithin(helper, 2)) << "what gnuplot started outlived it";
}

// A stop signal while the charts are drawn: the report is finished (gnuplot
// still has its time-out), and the status tells of the signal.
TEST_F(Robust, StopSignalWhileGnuplotRunsEndsInItsStatus)
{
    Invocation inv = withHangingGnuplot();
    pid_t runner = start(inv);
    ASSERT_GT(fakePid("gnuplot.pid"), 0) << "gnuplot never started";
    kill(runner, SIGTERM);
    Ended e = finish(runner, 30);
    EXPECT_EQ(e.status, 128 + SIGTERM) << e;
    EXPECT_TRUE(tableHasRow(e.out, "tally-serial", "ok")) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "tally-serial").value("status", ""), "ok");
    expectNoScratchLeft();
}

// ---- Programs that are not there, or cannot run ------------------------

TEST_F(Robust, NoSelectedProgramInAnyFolderIsBadUsageNamingThem)
{
    fs::create_directory(path("empty"));
    fs::create_directory(path("empty2"));
    struct Case {
        std::vector<std::string> bins;
    } cases[] = {{{"/nonexistent"}}, {{path("empty")}}, {{path("empty"), path("empty2")}}};
    for (const Case &c : cases) {
        Invocation inv;
        for (const std::string &b : c.bins)
            inv.args.insert(inv.args.end(), {"--bin", b});
        inv.args = inv.args + std::vector<std::string>{"--only", "tally-serial", "--quiet"};
        Ended e = run(inv);
        EXPECT_EQ(e.status, 2) << e;
        for (const std::string &b : c.bins)
            EXPECT_TRUE(has(e.err, b)) << e;
    }
}

TEST_F(Robust, ProgramThatIsNotExecutableIsAnError)
{
    std::string bin = path("bin");
    fs::create_directory(bin);
    fs::copy_file(kFakes + "/tally-serial", bin + "/tally-serial");
    chmod((bin + "/tally-serial").c_str(), 0644);
    fs::create_symlink(kFakes + "/squarestep-serial", bin + "/squarestep-serial");
    Invocation inv;
    inv.args = quick("tally-serial,squarestep-serial", bin) + std::vector<std::string>{"--json", path("r.json")};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 1) << e;
    json doc = readJson(path("r.json"));
    EXPECT_EQ(row(doc, "tally-serial").value("status", ""), "error");
    EXPECT_TRUE(has(row(doc, "tally-serial").value("detail", ""), "not executable")) << doc.dump(2);
    EXPECT_EQ(row(doc, "squarestep-serial").value("status", ""), "ok");
}

// ---- What a program leaves behind --------------------------------------

struct Leftover {
    const char *name;
    const char *program;
    const char *mode;
    const char *note;       // said in the row's detail
    bool killable;          // in the program's group, so the runner kills it
};

class LeftBehind : public Robust, public ::testing::WithParamInterface<Leftover> {};

// The run's result stands, with a note; the program's group dies at the end
// of the run, and a holder out of its reach costs one second, not the
// time-out.
TEST_P(LeftBehind, ResultStandsAndTheRunEnds)
{
    const Leftover &c = GetParam();
    Invocation inv;
    inv.args = quick(c.program) + std::vector<std::string>{"--timeout", "30", "--json", path("r.json")};
    inv.env = {std::string("FAKE_MODE=") + c.mode};
    Ended e = run(inv, 40);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_LT(e.seconds, 10) << e;
    json r = row(readJson(path("r.json")), c.program);
    EXPECT_EQ(r.value("status", ""), "ok") << r.dump(2);
    EXPECT_TRUE(has(r.value("detail", ""), c.note)) << r.dump(2);
    pid_t left = fakePid("left.pid", 1);
    ASSERT_GT(left, 0);
    if (c.killable) {
        EXPECT_TRUE(goneWithin(left, 1)) << "the program's background process outlived the run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Robust, LeftBehind,
    ::testing::Values(Leftover{"BackgroundProcess", "tally-serial", "leave", "left processes behind", true},
                      Leftover{"OutputHeldOpen", "squarestep-serial", "hold", "still open", false}),
    [](const ::testing::TestParamInfo<Leftover> &i) { return std::string(i.param.name); });

// ---- Stop signals ------------------------------------------------------

struct Stop {
    const char *name;
    int signal;
};

class StopSignal : public Robust, public ::testing::WithParamInterface<Stop> {};

// The running program dies, the rows are reported as stopped by that very
// signal, the report is written whole, the status is 128 + the signal.
TEST_P(StopSignal, StopsTheProgramAndWritesTheReport)
{
    int sig = GetParam().signal;
    Invocation inv;
    inv.args = quick("tally-serial,squarestep-serial") +
               std::vector<std::string>{"--json", path("r.json"), "--csv", path("r.csv")};
    inv.env = {"FAKE_MODE=hang"};
    pid_t runner = start(inv);
    pid_t program = fakePid("program.pid");
    ASSERT_GT(program, 0) << "the fake never started";
    kill(runner, sig);
    Ended e = finish(runner, 20);
    EXPECT_EQ(e.status, 128 + sig) << e;
    EXPECT_TRUE(goneWithin(program, 2)) << "the program outlived the runner's stop";
    EXPECT_TRUE(tableHasRow(e.out, "tally-serial", "interrupted") ||
                tableHasRow(e.out, "squarestep-serial", "interrupted"))
        << e;
    json doc = readJson(path("r.json"));
    EXPECT_EQ(doc.value("stop_signal", json()).dump(), json(strsignal(sig)).dump());
    EXPECT_EQ(doc.value("exit_status", -1), 128 + sig);
    bool namesIt = false;
    for (const char *name : {"tally-serial", "squarestep-serial"})
        namesIt = namesIt || has(row(doc, name).value("detail", ""), strsignal(sig));
    EXPECT_TRUE(namesIt) << doc["results"].dump(2);
    EXPECT_TRUE(has(slurp(path("r.csv")), "tally-serial"));
    expectNoScratchLeft();
}

INSTANTIATE_TEST_SUITE_P(Robust, StopSignal,
                         ::testing::Values(Stop{"Interrupt", SIGINT}, Stop{"Terminate", SIGTERM},
                                           Stop{"HangUp", SIGHUP}, Stop{"Quit", SIGQUIT}, Stop{"User1", SIGUSR1},
                                           Stop{"User2", SIGUSR2}, Stop{"Alarm", SIGALRM}),
                         [](const ::testing::TestParamInfo<Stop> &i) { return std::string(i.param.name); });

// The signal twice at once (to the runner and to its group), then a storm
// of stop signals while the report is written: none of them cuts it short.
TEST_F(Robust, LaterSignalsDoNotCutTheReportShort)
{
    Invocation inv;
    inv.args = quick("tally-serial,squarestep-serial") +
               std::vector<std::string>{"--json", path("r.json"), "--csv", path("r.csv"), "--markdown", path("r.md")};
    inv.env = {"FAKE_MODE=hang"};
    pid_t runner = start(inv);
    pid_t program = fakePid("program.pid");
    ASSERT_GT(program, 0) << "the fake never started";
    kill(runner, SIGINT);
    kill(-runner, SIGINT);
    // Once the program (hanging, whichever row runs first) is gone, the
    // runner has taken the first signal: signals pending together are
    // taken lowest number first.
    EXPECT_TRUE(goneWithin(program, 5));
    for (int i = 0; i < 60 && !gone(runner); ++i) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            kill(runner, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Ended e = finish(runner, 20);
    EXPECT_EQ(e.status, 130) << e;
    EXPECT_TRUE(has(e.out, "tally-serial") && has(e.out, "squarestep-serial")) << e;
    json doc = readJson(path("r.json"));
    EXPECT_EQ(doc.value("exit_status", -1), 130);
    EXPECT_EQ(doc.value("results", json::array()).size(), 2u);
    EXPECT_TRUE(has(slurp(path("r.csv")), "squarestep-serial"));
    EXPECT_TRUE(has(slurp(path("r.md")), "squarestep-serial"));
    expectNoScratchLeft();
}

// As a user would stop it: timeout(1) signals the runner and then its own
// process group, which the runner is in.
TEST_F(Robust, TimeoutCommandWithInterrupt)
{
    if (system("command -v timeout >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no timeout command";
    Invocation inv;
    inv.wrapper = {"timeout", "--preserve-status", "-s", "INT", "1"};
    inv.args = quick("tally-serial") + std::vector<std::string>{"--json", path("r.json")};
    inv.env = {"FAKE_MODE=hang"};
    Ended e = run(inv, 20);
    EXPECT_EQ(e.status, 130) << e;
    EXPECT_TRUE(tableHasRow(e.out, "tally-serial", "interrupted")) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "tally-serial").value("status", ""), "interrupted");
    pid_t program = fakePid("program.pid", 1);
    EXPECT_TRUE(program > 0 && goneWithin(program, 2));
}

// Nothing can be caught of SIGKILL: the program must die by itself.
TEST_F(Robust, ProgramDiesWithAKilledRunner)
{
    Invocation inv;
    inv.args = quick("tally-serial");
    inv.env = {"FAKE_MODE=hang"};
    pid_t runner = start(inv);
    pid_t program = fakePid("program.pid");
    ASSERT_GT(program, 0) << "the fake never started";
    kill(runner, SIGKILL);
    Ended e = finish(runner, 10);
    EXPECT_EQ(e.signal, SIGKILL);
    EXPECT_TRUE(goneWithin(program, 2)) << "the program outlived a killed runner";
}

// ---- Time-outs, times and waiting --------------------------------------

TEST_F(Robust, TimeOutIsShownAsGiven)
{
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--timeout", "0.2", "--json", path("r.json")};
    inv.env = {"FAKE_MODE=hang"};
    Ended e = run(inv, 30);
    EXPECT_EQ(e.status, 1) << e;
    EXPECT_LT(e.seconds, 10) << e;
    json r = row(readJson(path("r.json")), "tally-serial");
    EXPECT_EQ(r.value("status", ""), "timeout");
    EXPECT_TRUE(has(r.value("detail", ""), "0.2 s")) << r.dump(2);
    pid_t program = fakePid("program.pid", 1);
    EXPECT_TRUE(program > 0 && goneWithin(program, 1));
}

struct Lie {
    const char *name;
    const char *program;
    const char *time;       // as the program prints it
};

class ImpossibleTime : public Robust, public ::testing::WithParamInterface<Lie> {};

TEST_P(ImpossibleTime, Fails)
{
    const Lie &c = GetParam();
    Invocation inv;
    inv.args = quick(c.program) + std::vector<std::string>{"--json", path("r.json")};
    inv.env = {"FAKE_MODE=time", std::string("FAKE_TIME=") + c.time};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 1) << e;
    json r = row(readJson(path("r.json")), c.program);
    EXPECT_EQ(r.value("status", ""), "FAIL") << r.dump(2);
    EXPECT_TRUE(has(r.value("detail", ""), "impossible time")) << r.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Robust, ImpossibleTime,
    ::testing::Values(Lie{"NegativeMilliseconds", "stride-pthread", "-5"},
                      Lie{"LongerThanItsProcess", "stride-pthread", "99999"},
                      Lie{"OverflowingSeconds", "tally-serial", "1e307"},
                      Lie{"NegativeSeconds", "tally-serial", "-0.5"},
                      Lie{"NotANumber", "tally-serial", "nan"},
                      Lie{"SecondsLongerThanItsProcess", "tally-serial", "5"}),
    [](const ::testing::TestParamInfo<Lie> &i) { return std::string(i.param.name); });

// The runner sleeps while the program runs: a sleep loop would switch
// hundreds of times a second.
TEST_F(Robust, WaitingForAProgramDoesNotPoll)
{
    Invocation inv;
    inv.args = quick("tally-serial");
    inv.env = {"FAKE_MODE=slow"};
    pid_t runner = start(inv);
    ASSERT_GT(fakePid("program.pid"), 0) << "the fake never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long before = switches(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    long during = switches(runner) - before;
    Ended e = finish(runner, 30);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_LT(during, 20) << "context switches of the runner in 1.2 s of waiting";
    expectNoScratchLeft();
}

// ---- Descriptors -------------------------------------------------------

struct Closed {
    const char *name;
    Stream in, out, err;
};

class ClosedDescriptor : public Robust, public ::testing::WithParamInterface<Closed> {};

// No pipe of a run may take the place of a closed standard descriptor.
TEST_P(ClosedDescriptor, ResultsAreRight)
{
    Invocation inv;
    inv.in = GetParam().in;
    inv.out = GetParam().out;
    inv.err = GetParam().err;
    inv.args = quick("tally-serial,squarestep-serial") + std::vector<std::string>{"--json", path("r.json")};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    json doc = readJson(path("r.json"));
    EXPECT_EQ(row(doc, "tally-serial").value("status", ""), "ok") << doc["results"].dump(2);
    EXPECT_EQ(row(doc, "squarestep-serial").value("status", ""), "ok") << doc["results"].dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Robust, ClosedDescriptor,
    ::testing::Values(Closed{"Input", Stream::Closed, Stream::Normal, Stream::Normal},
                      Closed{"Output", Stream::Normal, Stream::Closed, Stream::Normal},
                      Closed{"Error", Stream::Normal, Stream::Normal, Stream::Closed},
                      Closed{"All", Stream::Closed, Stream::Closed, Stream::Closed}),
    [](const ::testing::TestParamInfo<Closed> &i) { return std::string(i.param.name); });

// Too few descriptors for a run's pipes is the runner's own limit, not the
// programs' fault: one line, status 4, nothing left behind. Enough for one
// run at a time, many runs go through: nothing leaks from one to the next.
TEST_F(Robust, DescriptorLimitIsOneLineAndLeaksNothing)
{
    for (rlim_t limit : {7, 8, 12}) {
        Invocation inv;
        inv.fileLimit = limit;
        inv.args = quick("tally-serial,squarestep-serial") + std::vector<std::string>{"--json", path("r.json")};
        Ended e = run(inv);
        EXPECT_EQ(e.status, 4) << "limit " << limit << ": " << e;
        std::vector<std::string> errLines = lines(e.err);
        ASSERT_EQ(errLines.size(), 1u) << "limit " << limit << ": " << e;
        EXPECT_TRUE(has(errLines[0], "out of file descriptors") && has(errLines[0], "ulimit -n is")) << e;
        EXPECT_FALSE(fs::exists(path("r.json")));
    }
    Invocation inv;
    inv.fileLimit = 28;
    inv.args = quick("tally-serial,squarestep-serial") +
               std::vector<std::string>{"--runs", "8", "--json", path("r.json")};
    inv.args.erase(std::find(inv.args.begin(), inv.args.end(), "--runs"), std::find(inv.args.begin(), inv.args.end(), "--runs") + 2);
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "tally-serial")["runs"].size(), 8u);
}

// ---- Output size and memory --------------------------------------------

struct Flood {
    const char *name;
    const char *program;
    const char *said;       // in the row's detail
};

class FloodedOutput : public Robust, public ::testing::WithParamInterface<Flood> {};

// Hundreds of MB are checked as they stream in, in little memory.
TEST_P(FloodedOutput, FailsInLittleMemory)
{
    const Flood &c = GetParam();
    Invocation inv;
    inv.args = quick(c.program) + std::vector<std::string>{"--json", path("r.json")};
    inv.env = {"FAKE_MODE=flood"};
    Ended e = run(inv, 120);
    EXPECT_EQ(e.status, 1) << e;
    json r = row(readJson(path("r.json")), c.program);
    EXPECT_EQ(r.value("status", ""), "FAIL") << r.dump(2);
    EXPECT_TRUE(has(r.value("detail", ""), c.said)) << r.dump(2);
    if (!kSanitized) {
        EXPECT_LT(e.peakKiB, 100 * 1024) << "peak memory in KiB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Robust, FloodedOutput,
    ::testing::Values(Flood{"Listing", "squarestep-serial", "wrong numbers"},
                      Flood{"Text", "tally-serial", "more than 1 MiB"}),
    [](const ::testing::TestParamInfo<Flood> &i) { return std::string(i.param.name); });

// A correct listing at the largest bound the runner takes (over 1 GB) is
// accepted, in under 100 MB.
TEST_F(Robust, LargestListingBoundIsAccepted)
{
    if (kSanitized)
        GTEST_SKIP() << "over a gigabyte through a sanitized runner takes minutes, and its memory means nothing";
    Invocation inv;
    inv.args = quick("squarestep-serial", kQuickLister, "2147483647") +
               std::vector<std::string>{"--timeout", "150", "--json", path("r.json")};
    Ended e = run(inv, 170);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "squarestep-serial").value("status", ""), "ok");
    EXPECT_LT(e.peakKiB, 100 * 1024) << "peak memory in KiB";
}

// Out of memory is one line and status 4, and the scratch folder still goes.
TEST_F(Robust, OutOfMemoryIsStatusFour)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitized runner cannot run under an address-space limit";
    Invocation inv;
    inv.memoryLimit = 64u << 20;
    inv.args = quick("squarestep-serial", kFakes, "2147483647");
    Ended e = run(inv);
    EXPECT_EQ(e.status, 4) << e;
    std::vector<std::string> errLines = lines(e.err);
    ASSERT_EQ(errLines.size(), 1u) << e;
    EXPECT_TRUE(has(errLines[0], "out of memory")) << e;
}

// ---- Options -----------------------------------------------------------

TEST_F(Robust, BadUsageIsStatusTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--only", ""},
        {"--only", ","},
        {"--only", "tally-serial,"},
        {"--skip", ""},
        {"--json", "--quiet"},
        {"--runs", "3", "--runs", "5"},
        {"--timeout", "1", "--timeout", "2"},
        {"--json", "a.json", "--json", "b.json"},
        {"--seed", "1", "--seed", "2"},
        {"--scan", "counters=1e4,1e4"},
        {"--scan", "counters=1e4,10000"},
        {"--n", "counters=1e4", "--n", "tally-serial=1e5"},
        {"--runs", "0"},
        {"--timeout", "0"},
        {"--timeout", "-1"},
    };
    for (const std::vector<std::string> &args : cases) {
        Invocation inv;
        inv.args = std::vector<std::string>{"--bin", kFakes} + args;
        Ended e = run(inv);
        EXPECT_EQ(e.status, 2) << ::testing::PrintToString(args) << ": " << e;
        EXPECT_TRUE(has(e.err, "prime-compare")) << ::testing::PrintToString(args) << ": " << e;
        EXPECT_TRUE(e.out.empty()) << ::testing::PrintToString(args) << ": " << e;
    }
    EXPECT_FALSE(fs::exists(path("--quiet"))) << "an option was taken for a file name";
    EXPECT_FALSE(fs::exists(path("a.json")));
}

TEST_F(Robust, OptionValueAfterAnEqualsSign)
{
    Invocation inv;
    inv.args = std::vector<std::string>{"--bin=" + kFakes, "--only=tally-serial", "--runs=2", "--warmup=0",
                                        "--timeout=30", "--json=" + path("r.json"), "--no-trace", "--cpus=1",
                                        "--quiet", "--n=counters=1e4", "--no-edge-bounds"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    json doc = readJson(path("r.json"));
    EXPECT_EQ(doc["settings"].value("runs", 0), 2);
    EXPECT_EQ(row(doc, "tally-serial").value("runs", json::array()).size(), 2u);
}

// ---- JSON text ---------------------------------------------------------

// Valid UTF-8 holding the text as given; a byte that is not UTF-8 is
// written as \xHH, never re-encoded as a character.
TEST_F(Robust, JsonTextIsUtf8AsGiven)
{
    std::string bin = path("b\xc3\xafn-\xff");
    fs::create_directory_symlink(kFakes, bin);
    struct Case {
        std::string label, json;
    } cases[] = {{"w\xc3\xafne", "w\xc3\xafne"}, {"w\xefne", "w\\xefne"}, {"\xe2\x82", "\\xe2\\x82"}};
    for (const Case &c : cases) {
        Invocation inv;
        inv.args = quick("tally-serial", bin) + std::vector<std::string>{"--label", c.label, "--json", path("r.json")};
        Ended e = run(inv);
        EXPECT_EQ(e.status, 0) << e;
        json doc = readJson(path("r.json"));
        ASSERT_TRUE(doc.contains("builds")) << e;
        EXPECT_EQ(doc["builds"][0].value("label", ""), c.json);
        EXPECT_EQ(doc["builds"][0].value("bin", ""), path("b\xc3\xafn-\\xff"));
        EXPECT_EQ(row(doc, "tally-serial").value("build", ""), c.json);
        ASSERT_TRUE(doc["machine"].contains("cores"));
        EXPECT_TRUE(doc["machine"]["cores"].is_number_integer()) << doc["machine"].dump();
        EXPECT_GE(doc["machine"].value("cores", 0), 1);
    }
}

// The runner's own folder shows in the report (where its trace library
// would be): it need not be UTF-8 either.
TEST_F(Robust, JsonOfARunnerInAFolderThatIsNotUtf8)
{
    std::string home = path("run-\xff");
    fs::create_directory(home);
    fs::copy_file(PRIME_COMPARE_PATH, home + "/prime-compare");
    Invocation inv;
    inv.runner = home + "/prime-compare";
    inv.args = {"--bin",  kFakes, "--only", "tally-serial", "--runs",  "1",           "--warmup",
                "0",      "--cpus", "1",    "--quiet",      "--n",     "counters=1e4", "--json",
                path("r.json"), "--no-edge-bounds"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    json r = row(readJson(path("r.json")), "tally-serial");
    EXPECT_EQ(r.value("status", ""), "ok");
}

} // namespace

// ---- A hostile place: files, environment, process tricks ----------------

namespace {

bool isLink(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// An output that is a link keeps being one: a link to a file has its file
// replaced, a link to a device is written, never replaced.
TEST_F(Robust, OutputsThroughLinksKeepTheLinks)
{
    std::ofstream(path("target.json")) << "old";
    fs::create_symlink(path("target.json"), path("r.json"));
    fs::create_symlink("/dev/null", path("r.csv"));
    std::ofstream(path("victim.txt")) << "keep me";
    fs::create_symlink(path("victim.txt"), path("r.md.partial"));
    Invocation inv;
    inv.args = quick("tally-serial") +
               std::vector<std::string>{"--json", path("r.json"), "--csv", path("r.csv"), "--markdown", path("r.md")};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_TRUE(isLink(path("r.json")) && isLink(path("r.csv")));
    EXPECT_EQ(row(readJson(path("target.json")), "tally-serial").value("status", ""), "ok");
    EXPECT_EQ(slurp(path("victim.txt")), "keep me");
    EXPECT_TRUE(has(slurp(path("r.md")), "tally-serial"));
    std::vector<std::string> names;
    for (const auto &f : fs::directory_iterator(dir_))
        names.push_back(f.path().filename().string());
    for (const std::string &n : names)
        EXPECT_NE(n[0], '.') << "a temporary file left: " << n;
}

// The JSON on /dev/stdout, whatever standard output is: the table and the
// JSON both arrive, and /dev/stdout is not touched.
TEST_F(Robust, JsonOnStandardOutputFollowsTheTable)
{
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--json", "/dev/stdout"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_TRUE(isLink("/dev/stdout"));
    std::size_t brace = e.out.find("\n{");
    ASSERT_NE(brace, std::string::npos) << e;
    EXPECT_TRUE(tableHasRow(e.out.substr(0, brace), "tally-serial", "ok")) << e;
    EXPECT_EQ(json::parse(e.out.substr(brace + 1))["tool"], "prime-compare");
}

namespace {

struct Usage {
    const char *name;
    std::vector<std::string> args; // after one run of tally-serial's
    const char *said;              // in the message
};

} // namespace

class HostileUsage : public Robust, public ::testing::WithParamInterface<Usage> {};

// Found before the first run: nothing is run, one message, status 2.
TEST_P(HostileUsage, IsRefusedAtOnce)
{
    Invocation inv;
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args)
        if (a.rfind("@/", 0) == 0)
            a = path(a.substr(2));
    // Options the case gives itself are not given twice.
    std::vector<std::string> first = {"--bin", kFakes, "--only", "tally-serial", "--runs", "1", "--warmup", "0"};
    for (const char *own : {"--runs", "--warmup"})
        if (std::find(args.begin(), args.end(), own) != args.end())
            first.erase(std::find(first.begin(), first.end(), own), std::find(first.begin(), first.end(), own) + 2);
    inv.args = first + std::vector<std::string>{"--no-trace", "--quiet"} + args;
    Ended e = run(inv);
    EXPECT_EQ(e.status, 2) << e;
    EXPECT_TRUE(has(e.err, GetParam().said)) << e;
    EXPECT_EQ(e.out, "") << e;
    EXPECT_EQ(fakePid("program.pid", 0.1), 0) << "a program ran";
}

INSTANTIATE_TEST_SUITE_P(
    Robust, HostileUsage,
    ::testing::Values(Usage{"TwoOutputsOnOneFile", {"--json", "@/x", "--csv", "@/x"}, "--json"},
                      Usage{"ChartBesideAnotherOutput",
                            {"--scan", "counters=1e4,2e4", "--json", "@/c-speedup.svg", "--chart", "@/c.svg"},
                            "one file"},
                      Usage{"EmptyJson", {"--json", ""}, "--json needs a file name"},
                      Usage{"EmptyChart", {"--chart", ""}, "--chart needs a file name"},
                      Usage{"EmptySeed", {"--seed", ""}, "--seed"},
                      Usage{"FolderAsOutput", {"--csv", "/tmp"}, "is a folder"},
                      Usage{"FolderAsPrefix", {"--prefix", "/tmp"}, "not an executable command"},
                      Usage{"BoundTwiceByScan", {"--n", "tally-serial=1e4", "--scan", "counters=1e4,2e4"}, "--scan"},
                      // Numbers: NaN, nothing, units and exponents, each said.
                      Usage{"BudgetNan", {"--budget", "nan"}, "--budget takes seconds"},
                      Usage{"BudgetMinusNan", {"--budget", "-nan"}, "-nan"},
                      Usage{"BudgetInfinite", {"--budget", "inf"}, "(not a number)"},
                      Usage{"PrecisionNan", {"--precision", "nan%"}, "--precision takes a share"},
                      Usage{"TimeoutTooSmall", {"--timeout", "1e-300"}, "less than 0.001 s, the least it takes"},
                      Usage{"TimeoutDenormal", {"--timeout", "4e-320"}, "the least it takes"},
                      Usage{"RunsWithAnExponent", {"--runs", "1e2"}, "\"1e2\" (not a whole number in digits)"},
                      Usage{"RunsTooMany", {"--runs", "1001"}, "from 1 to 1000, not \"1001\" (too many)"},
                      Usage{"WarmupAFraction", {"--warmup", "0.5"}, "--warmup takes a whole number"},
                      Usage{"BudgetWithUnits", {"--budget", "5s"}, "\"5s\" (no units"},
                      Usage{"TimeoutWithUnits", {"--timeout", "2min"}, "(no units"},
                      // --against: a chain named, a threaded or mismatched program.
                      Usage{"AgainstChain",
                            {"--command", "c1=true", "--command", "c2=true", "--against", "c1=c2", "--against", "c2=c1"},
                            "c1 -> c2 -> c1"},
                      Usage{"AgainstThreaded", {"--command", "c1=true", "--against", "c1=pool-pthread"},
                            "pool-pthread is threaded"},
                      Usage{"AgainstAnotherKind",
                            {"--command", "c1=true", "--format", "c1=count", "--against", "c1=squarestep-serial"},
                            "these would do: tally-serial"}),
    [](const ::testing::TestParamInfo<Usage> &i) { return std::string(i.param.name); });

// The user's own trace variables never reach a timed run.
TEST_F(Robust, TheUsersTraceVariablesAreNotPassedOn)
{
    std::ofstream(path("notes.txt")) << "my notes";
    Invocation inv;
    inv.args = quick("tally-serial");
    inv.env = {"PRIME_TRACE_OUT=" + path("notes.txt"), "FAKE_MODE=env"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_EQ(slurp(path("notes.txt")), "my notes");
    EXPECT_EQ(slurp(state() + "/env"), "") << "PRIME_TRACE_OUT reached the program";
}

// A FIFO where the build's facts are read: not read, no hang.
TEST_F(Robust, AFifoForTheBuildFactsIsPassedOver)
{
    fs::create_directories(path("build/bin"));
    fs::copy(kFakes + "/tally-serial", path("build/bin/tally-serial"));
    ASSERT_EQ(mkfifo(path("build/build-info.txt").c_str(), 0600), 0);
    Invocation inv;
    inv.args = quick("tally-serial", path("build/bin"));
    Ended e = run(inv, 20);
    EXPECT_FALSE(e.hung) << e;
    EXPECT_EQ(e.status, 0) << e;
}

// A scratch folder is had elsewhere when TMPDIR cannot give one; the run
// and its report go on.
TEST_F(Robust, AnUnusableTmpdirFallsBack)
{
    std::ofstream(path("afile")) << "x";
    for (const std::string &tmp : {path("nonexistent"), path("afile"), std::string(5000, 'x')}) {
        Invocation inv;
        inv.args = quick("tally-serial") + std::vector<std::string>{"--json", path("r.json")};
        inv.env = {"TMPDIR=" + tmp};
        Ended e = run(inv);
        EXPECT_EQ(e.status, 0) << tmp.substr(0, 60) << ": " << e;
        EXPECT_EQ(row(readJson(path("r.json")), "tally-serial").value("status", ""), "ok");
    }
}

// What a program starts outside its group is found, named and ended.
TEST_F(Robust, AProcessThatLeftItsGroupIsNamedAndEnded)
{
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--json", path("r.json")};
    inv.env = {"FAKE_MODE=escape"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    pid_t left = fakePid("left.pid", 1);
    ASSERT_GT(left, 0);
    EXPECT_TRUE(goneWithin(left, 2)) << "the escaped process lives on";
    EXPECT_TRUE(has(row(readJson(path("r.json")), "tally-serial").value("detail", ""), "left its process group"));
}

// A time-out kills the group: that is no process "left behind".
TEST_F(Robust, ATimeOutLeavesNothingBehindToReport)
{
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--timeout", "0.5", "--json", path("r.json")};
    inv.env = {"FAKE_MODE=hang"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 1) << e;
    std::string detail = row(readJson(path("r.json")), "tally-serial").value("detail", "");
    EXPECT_TRUE(has(detail, "timed out")) << detail;
    EXPECT_FALSE(has(detail, "behind")) << detail;
}

// Ctrl-Z stops the program with the runner; the run that spanned the stop
// is run again, and no time includes the stop.
TEST_F(Robust, ASuspendedRunIsRunAgain)
{
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--json", path("r.json")};
    inv.env = {"FAKE_MODE=counted"};
    pid_t runner = start(inv);
    pid_t program = fakePid("program.pid");
    ASSERT_GT(program, 0);
    kill(runner, SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string stat = slurp("/proc/" + std::to_string(program) + "/stat");
    EXPECT_EQ(stat[stat.rfind(')') + 2], 'T') << "the program ran on while the runner was stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    kill(runner, SIGCONT);
    Ended e = finish(runner, 30);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_EQ(lines(slurp(state() + "/runs")).size(), 2u) << "the stopped run was not run again";
    json r = row(readJson(path("r.json")), "tally-serial");
    ASSERT_EQ(r["runs"].size(), 1u);
    EXPECT_LT(r["runs"][0].value("wall_ms", 0.0), 2300) << "the stop was timed";
}

// A chart whose file leads to a full device: drawn aside, written once,
// never read back.
TEST_F(Robust, AChartOnAFullDeviceFailsAtOnce)
{
    if (access("/usr/bin/gnuplot", X_OK) != 0 && system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    fs::create_symlink("/dev/full", path("c.svg"));
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--chart", path("c.svg")};
    Ended e = run(inv, 30);
    EXPECT_EQ(e.status, 3) << e;
    EXPECT_TRUE(has(e.err, "No space left on device")) << e;
    EXPECT_LT(e.peakKiB, 200 * 1024) << e;
    EXPECT_TRUE(isLink(path("c.svg")));
}

// What --list and --help print can be lost too: one line, status 3.
TEST_F(Robust, ListAndHelpOnAFullDeviceSayIt)
{
    for (const char *what : {"--list", "--help"}) {
        Invocation inv;
        inv.args = {what};
        inv.out = Stream::Full;
        Ended e = run(inv);
        EXPECT_EQ(e.status, 3) << what << ": " << e;
        EXPECT_EQ(lines(e.err).size(), 1u) << what << ": " << e;
    }
}

// ---- A hostile place, second round: clobbered programs, lost rounds, limits

namespace {

// The args of quick() without one option (and its value, if any).
std::vector<std::string> without(std::vector<std::string> args, const std::string &option, bool value = false)
{
    auto at = std::find(args.begin(), args.end(), option);
    if (at != args.end())
        args.erase(at, at + (value ? 2 : 1));
    return args;
}

} // namespace

// An output on a file the run needs would replace a program with the
// report: bad usage naming the clash, and the file is left as it was.
TEST_F(Robust, AnOutputOnAProgramIsRefused)
{
    std::string home = path("run");
    fs::create_directories(home);
    fs::create_directories(path("bin"));
    fs::copy_file(PRIME_COMPARE_PATH, home + "/prime-compare");
    std::ofstream(home + "/prime-trace.so") << "a library";
    fs::copy_file(kFakes + "/tally-serial", path("bin/tally-serial"));
    fs::copy_file(kFakes + "/tally-serial", path("mine"));
    struct Case {
        std::vector<std::string> args;
        std::string file, said;
    } cases[] = {
        {{"--command", "mine=" + path("mine"), "--json", "./mine"}, path("mine"), "the program of --command mine"},
        {{"--html", "bin/tally-serial"}, path("bin/tally-serial"), "a program of --bin"},
        {{"--csv", home + "/prime-compare"}, home + "/prime-compare", "prime-compare itself"},
        {{"--markdown", home + "/prime-trace.so"}, home + "/prime-trace.so", "the trace library"},
    };
    for (const Case &c : cases) {
        std::string before = slurp(c.file);
        Invocation inv;
        inv.runner = home + "/prime-compare";
        inv.args = quick("tally-serial", path("bin")) + c.args;
        Ended e = run(inv);
        EXPECT_EQ(e.status, 2) << c.said << ": " << e;
        EXPECT_TRUE(has(e.err, c.said) && has(e.err, "the report would replace it")) << e;
        EXPECT_EQ(slurp(c.file), before) << c.file << " was written";
        EXPECT_EQ(fakePid("program.pid", 0.05), 0) << "a program ran";
    }
}

// A stop after several complete rounds: those rounds keep their figures and
// comparisons in every output, marked as from an interrupted run; the runs
// of the round it stopped in are left out.
TEST_F(Robust, AStopKeepsTheCompleteRounds)
{
    Invocation inv;
    inv.args = {"--bin",     kFakes,       "--only",     "tally-serial,mine",
                "--command", "mine=" + kFakes + "/tally-serial", "--format", "mine=count",
                "--against", "mine=tally-serial", "--runs", "200", "--warmup", "0", "--no-trace", "--cpus", "1",
                "--quiet",   "--n",        "counters=1e4", "--json",    path("r.json"),
                "--markdown", path("r.md"), "--csv",      path("r.csv"), "--no-edge-bounds", "--verify-runs", "0"};
    inv.env = {"FAKE_MODE=tick"};
    pid_t runner = start(inv);
    Clock::time_point t0 = Clock::now();
    while (lines(slurp(state() + "/runs")).size() < 9 && secondsSince(t0) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(runner, SIGINT);
    Ended e = finish(runner, 30);
    EXPECT_EQ(e.status, 128 + SIGINT) << e;
    expectNoScratchLeft();
    json doc = readJson(path("r.json"));
    int rounds = 0;
    for (const char *name : {"tally-serial", "mine"}) {
        json r = row(doc, name);
        EXPECT_EQ(r.value("status", ""), "ok") << r.dump(2);
        EXPECT_TRUE(has(r.value("detail", ""), "an interrupted run")) << r.dump(2);
        int kept = 0, last = 0;
        for (const json &run : r["runs"]) {
            last = std::max(last, run.value("round", 0));
            kept += run.value("outcome", "") == "pass";
        }
        EXPECT_GE(kept, 3) << r.dump(2);
        EXPECT_GE(last, kept) << "a run of the round it stopped in counted";
        rounds = rounds ? rounds : kept;
        EXPECT_EQ(kept, rounds) << "the rows kept other rounds";
    }
    ASSERT_EQ(doc["comparisons"].size(), 1u) << doc.dump(2);
    EXPECT_EQ(doc["comparisons"][0].value("row", ""), "mine");
    EXPECT_TRUE(tableHasRow(e.out, "tally-serial", "ok")) << e;
    EXPECT_TRUE(has(e.out, "speedup")) << e;
    for (const char *file : {"r.md", "r.csv"})
        EXPECT_TRUE(has(slurp(path(file)), "an interrupted run")) << file;
    std::string page = slurp(path("page.html"));
    EXPECT_TRUE(has(page, "stopped before its end") && has(page, "<h2>The comparisons</h2>"));
}

// A TMPDIR that cannot give a scratch folder: the fallback serves the
// traced run as well.
TEST_F(Robust, AFallbackScratchFolderServesTheTrace)
{
    std::ofstream(path("afile")) << "x";
    for (const std::string &tmp : {path("nonexistent"), path("afile")}) {
        Invocation inv;
        inv.args = without(quick("tally-serial"), "--no-trace") + std::vector<std::string>{"--json", path("r.json")};
        inv.env = {"TMPDIR=" + tmp};
        Ended e = run(inv);
        EXPECT_EQ(e.status, 0) << e;
        json r = row(readJson(path("r.json")), "tally-serial");
        EXPECT_FALSE(has(r.value("trace_note", ""), "scratch folder")) << r.dump(2);
    }
}

// The runner's own file size limit: a write that fails, status 3, the
// outputs that fit still written.
TEST_F(Robust, AFileSizeLimitIsAFailedWrite)
{
    Invocation inv;
    inv.fileSizeLimit = 8 * 1024;
    inv.args = without(quick("tally-serial,squarestep-serial"), "--runs", true) +
               std::vector<std::string>{"--runs", "20", "--json", path("r.json"), "--csv", path("r.csv")};
    Ended e = run(inv);
    EXPECT_EQ(e.signal, 0) << e;
    EXPECT_EQ(e.status, 3) << e;
    EXPECT_TRUE(has(e.err, "File too large")) << e;
    EXPECT_TRUE(has(slurp(path("r.csv")), "tally-serial"));
}

// A small stack: the runner keeps no large buffer there.
TEST_F(Robust, ASmallStackIsEnough)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's runtime wants a stack of its own";
    Invocation inv;
    inv.stackLimit = 64 * 1024;
    inv.args = quick("tally-serial,squarestep-serial") + std::vector<std::string>{"--json", path("r.json")};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_EQ(row(readJson(path("r.json")), "squarestep-serial").value("status", ""), "ok");
}

// A child that stayed in the program's group is no process that left it,
// however quickly the runner looks.
TEST_F(Robust, AChildInTheGroupIsNotSaidToHaveLeft)
{
    Invocation inv;
    inv.args = without(quick("tally-serial"), "--runs", true) +
               std::vector<std::string>{"--runs", "6", "--json", path("r.json")};
    inv.env = {"FAKE_MODE=leave"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    std::string detail = row(readJson(path("r.json")), "tally-serial").value("detail", "");
    EXPECT_TRUE(has(detail, "left processes behind")) << detail;
    EXPECT_FALSE(has(detail, "left its process group")) << detail;
}

// A command that cannot start (its arguments too long once {N} is put in)
// is an error with no figures of its own.
TEST_F(Robust, ACommandThatCannotStartHasNoFigures)
{
    std::string many;
    for (int i = 0; i < 40000; ++i)
        many += "{N}";
    Invocation inv;
    inv.args = without(quick("tally-serial"), "--only", true) +
               std::vector<std::string>{"--only", "long", "--command", "long=true " + many, "--json", path("r.json")};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 1) << e;
    json r = row(readJson(path("r.json")), "long");
    EXPECT_EQ(r.value("status", ""), "error") << r.dump(2).substr(0, 2000);
    EXPECT_TRUE(has(r.value("detail", ""), "cannot start")) << r.value("detail", "");
    EXPECT_FALSE(has(r.value("detail", ""), "CPUs")) << r.value("detail", "");
    ASSERT_EQ(r["runs"].size(), 1u);
    for (const char *figure : {"wall_ms", "user_ms", "sys_ms", "cpus_used", "peak_kib"})
        EXPECT_TRUE(r["runs"][0][figure].is_null()) << figure << ": " << r["runs"][0].dump();
}

// A budget the least run overruns says so, by how much and why.
TEST_F(Robust, AnOverrunBudgetIsSaid)
{
    Invocation inv;
    inv.args = {"--bin",    kFakes, "--only", "tally-serial", "--warmup", "0", "--no-trace", "--cpus", "1",
                "--quiet", "--n",   "counters=1e4", "--budget", "1", "--json", path("r.json"),
                "--no-edge-bounds", "--verify-runs", "0"};
    inv.env = {"FAKE_MODE=slow"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    std::string said = readJson(path("r.json")).value("resolved", "");
    EXPECT_TRUE(has(said, "s over the budget of 1 s: the least a run makes is one round")) << said;
}

// ---- Outside text and the terminal ------------------------------------

bool hasRawControl(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f';
    });
}

// A label and a program's error output with line ends, terminal escapes
// and markup: every output keeps one row a line and shows each byte; the
// chart shows the other label whole, double quotes and all.
TEST_F(Robust, OutsideTextIsShownAsText)
{
    const std::string hostile = "one\ntwo\x1b[7mX\x1b[0m\rY";
    const std::string quoted = "say \"hi\" <b>";
    Invocation inv;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--label", hostile, "--bin", kFakes, "--label",
                                                                "other", "--markdown", path("r.md"), "--html",
                                                                path("p.html")};
    inv.env = {"FAKE_MODE=markup"};
    Ended e = run(inv);
    EXPECT_EQ(e.status, 1) << e;
    const std::string shown = "one\\ntwo\\x1b[7mX\\x1b[0m\\rY";
    EXPECT_FALSE(hasRawControl(e.out)) << e;
    int rows = 0;
    for (const std::string &l : lines(e.out))
        rows += l.rfind("counters", 0) == 0 && has(l, shown);
    EXPECT_EQ(rows, 1) << e;
    EXPECT_TRUE(has(e.out, "tally-serial (" + shown + "): ")) << "the note: " << e;
    EXPECT_TRUE(has(e.out, "\\x1b[2J")) << e;
    std::string md = slurp(path("r.md"));
    EXPECT_FALSE(hasRawControl(md)) << md;
    EXPECT_FALSE(has(md, "<img")) << md;
    EXPECT_TRUE(has(md, "&lt;img src=x onerror=alert(1)&gt; &amp; \\x1b[2J")) << md;
    EXPECT_TRUE(has(md, "| " + shown + " |")) << md;
    std::string page = slurp(path("p.html"));
    EXPECT_FALSE(has(page, "\x1b")) << "a raw ESC on the page";
    EXPECT_TRUE(has(page, "$&#39;" + shown + "&#39;")) << "the command that repeats the run";
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        return;
    inv.args = quick("tally-serial") + std::vector<std::string>{"--label", quoted, "--bin", kFakes, "--label",
                                                                "other", "--chart", path("c.svg")};
    inv.env = {};
    e = run(inv);
    EXPECT_EQ(e.status, 0) << e;
    EXPECT_TRUE(has(slurp(path("c.svg")), "tally-serial (say \"hi\" &lt;b>)")) << "the label as given";
}

// The runner on a terminal of cols columns (standard output and error),
// its output as the terminal got it.
Ended onTerminal(const std::vector<std::string> &args, const std::string &term, unsigned short cols,
                 const std::string &tmp)
{
    Ended e;
    struct winsize ws = {50, cols, 0, 0};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return e;
    }
    std::vector<std::string> argv = {PRIME_COMPARE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TMPDIR=" + tmp, "TERM=" + term, "LANG=C.UTF-8"};
    std::vector<char *> cargv, cenv;
    for (std::string &a : argv)
        cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    for (std::string &w : env)
        cenv.push_back(&w[0]);
    cenv.push_back(nullptr);
    Clock::time_point t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0)
            _exit(120);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(122);
    }
    close(slave);
    char buf[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (secondsSince(t0) > 60) {
            e.hung = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO: the last holder of the terminal is gone
        e.out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The terminal's line discipline turns each line end into CR LF.
    std::string text;
    for (std::size_t i = 0; i < e.out.size(); ++i)
        if (!(e.out[i] == '\r' && i + 1 < e.out.size() && e.out[i + 1] == '\n'))
            text += e.out[i];
    e.out = text;
    return e;
}

// On a terminal of 40 columns every line fits, and every comparison keeps
// its ratio and interval; progress on a dumb terminal sends no escape code,
// on another it is one line rewritten in place, never wider than the
// terminal.
TEST_F(Robust, TheTerminalGetsLinesThatFitIt)
{
    std::vector<std::string> args = {"--bin", kFakes, "--only", "stride-pthread,tally-serial", "--runs", "2",
                                     "--warmup", "0", "--no-trace", "--cpus", "1,2", "--n", "counters=1e4", "--no-html",
                                     "--no-edge-bounds", "--verify-runs", "0"};
    for (const char *term : {"dumb", "xterm"}) {
        Ended e = onTerminal(args, term, 40, scratch());
        ASSERT_FALSE(e.hung) << term << ": " << e;
        EXPECT_EQ(e.status, 0) << term << ": " << e;
        bool dumb = std::string(term) == "dumb";
        EXPECT_EQ(has(e.out, "\x1b"), !dumb) << term << ": " << e;
        EXPECT_TRUE(has(e.out, "Verdicts")) << term << ": the compact report: " << e;
        // Each text the terminal shows, after its last carriage return.
        for (std::string l : lines(e.out)) {
            l = l.substr(l.rfind('\r') == std::string::npos ? 0 : l.rfind('\r') + 1);
            std::size_t shown = 0;
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (l[i] == '\x1b' && i + 2 < l.size() && l[i + 1] == '[')
                    i = l.find_first_of("ABCDEFGHJKm", i + 2); // an escape code takes no column
                else
                    shown += (static_cast<unsigned char>(l[i]) & 0xC0) != 0x80;
            }
            EXPECT_LE(shown, 40u) << term << ": " << l;
        }
        EXPECT_TRUE(has(e.out, "stride-pthread @2cpu vs")) << e;
        EXPECT_TRUE(std::regex_search(e.out, std::regex("\\d\\.\\d\\dx \\[[0-9.e+-]+, [0-9.e+-]+\\]"))) << e;
    }
}
