// stride-prompt's pause on a terminal, through a pseudo-terminal: the line
// end after the number, and keys typed before the pause, must not count as
// the key; one key then ends the program, unseen, and the terminal's
// settings are as before, also when a signal ends the program meanwhile.
// Linux builds only: a Windows build runs its command interpreter's pause.
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <string>

namespace {

const char PROMPT[] = "Please input a number larger than 2:";
const char PAUSE_PROMPT[] = "Press any key to continue . . . ";

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool sameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// stride-prompt on the slave side of a pseudo-terminal, as its controlling
// terminal. The test keeps the slave open too, to read its settings.
class OnTerminal : public testing::Test {
protected:
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string seen; // everything the program wrote to the terminal
    termios before{};

    void SetUp() override
    {
        if (harness::windowsBuild())
            GTEST_SKIP() << "a Windows build pauses through its own interpreter";
        SUITE_REQUIRE_PROGRAM("stride-prompt");
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        std::string path = harness::programPath("stride-prompt");
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(master);
            login_tty(slave);
            execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }

    void TearDown() override
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }

    // Reads what the program writes for the given seconds, or until text
    // has appeared; true when it has.
    bool readFor(double seconds, const std::string &text = "")
    {
        double end = now() + seconds;
        char buf[4096];
        while (text.empty() || seen.find(text) == std::string::npos) {
            int left = static_cast<int>((end - now()) * 1000);
            if (left <= 0)
                return text.empty();
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, left) > 0) {
                ssize_t r = read(master, buf, sizeof buf);
                if (r > 0)
                    seen.append(buf, static_cast<size_t>(r));
                else if (r < 0 && errno != EAGAIN && errno != EINTR)
                    return false; // the program has gone and the slave too
            }
        }
        return true;
    }

    // Sends a signal to the program, never to anything else.
    void signalProgram(int sig)
    {
        ASSERT_GT(pid, 0);
        kill(pid, sig);
    }

    void type(const std::string &keys)
    {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits up to the given seconds for the program's end; false if it runs on.
    bool ended(double seconds, int *status)
    {
        double end = now() + seconds;
        do {
            readFor(0.05);
            if (waitpid(pid, status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
        } while (now() < end);
        return false;
    }

    void expectSettingsAsBefore()
    {
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(sameSettings(before, after)) << "the terminal's settings changed";
    }

    // Answers the prompt with typed (a number, Enter, maybe more keys), and
    // checks that the pause then waits, with the key unseen.
    void reachPause(const std::string &typed)
    {
        ASSERT_TRUE(readFor(30, PROMPT)) << seen;
        type(typed);
        ASSERT_TRUE(readFor(30, PAUSE_PROMPT)) << seen;
        readFor(1.0);
        int status = 0;
        ASSERT_FALSE(ended(0, &status)) << "the pause did not wait for a key:\n" << seen;
        termios during{};
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "not one key at a time, unseen";
    }
};

// The number and Enter, alone or with keys typed ahead before the pause.
class KeyOnTerminal : public OnTerminal, public testing::WithParamInterface<const char *> {};

TEST_P(KeyOnTerminal, PauseWaitsForOneMoreKey)
{
    reachPause(GetParam());
    if (HasFatalFailure())
        return;
    type("x");
    int status = 0;
    ASSERT_TRUE(ended(30, &status)) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string afterPause = seen.substr(seen.find(PAUSE_PROMPT) + strlen(PAUSE_PROMPT));
    EXPECT_EQ(afterPause, "\r\n") << "the key was echoed";
    expectSettingsAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Typed, KeyOnTerminal, testing::Values("17\r", "17\rab"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "NumberAndEnter"
                                                                : "KeysTypedAhead");
                         });

// A signal that ends the program during the pause: Ctrl-C typed on the
// terminal (the key reaches no read: the terminal turns it into SIGINT), or
// SIGTERM sent.
class SignalOnTerminal : public OnTerminal, public testing::WithParamInterface<int> {};

TEST_P(SignalOnTerminal, PutsTheSettingsBack)
{
    reachPause("17\r");
    if (HasFatalFailure())
        return;
    if (GetParam() == SIGINT)
        type("\x03");
    else
        signalProgram(GetParam());
    int status = 0;
    ASSERT_TRUE(ended(30, &status)) << seen;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    expectSettingsAsBefore();
}

INSTANTIATE_TEST_SUITE_P(TypedOrSent, SignalOnTerminal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGINT ? "CtrlC" : "Sigterm");
                         });

} // namespace
