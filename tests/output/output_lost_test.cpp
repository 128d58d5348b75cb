// Every program with a standard output that cannot be written: on the full
// device, closed, or a pipe whose reader has gone. None may end as if its
// result had been delivered, and the listers must stop at their next write
// instead of running on over the whole range.
#include "harness.h"

#include <errno.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using harness::RunOptions;
using harness::RunResult;
using harness::Stdout;

struct Fed {
    const char *program;
    std::vector<std::string> args;
    std::string input;
    const char *what; // the path through the program, for the test's name
};

void PrintTo(const Fed &fed, std::ostream *os)
{
    *os << fed.what;
}

// Each program fed its bound the usual way; stride-prompt also on the path
// where it only refuses the input, which is output too.
const Fed PROGRAMS[] = {
    {"squarestep-serial", {"100"}, "", "squarestep_serial"},
    {"squarestep-pthread", {"100"}, "", "squarestep_pthread"},
    {"squarestep-winapi", {"100"}, "", "squarestep_winapi"},
    {"finders-try", {"100"}, "", "finders_try"},
    {"finders-try", {"100", "--only", "find_primes_multi_filter"}, "", "finders_try_only"},
    {"tally-serial", {}, "100\n", "tally_serial"},
    {"tally-pthread", {}, "100\n", "tally_pthread"},
    {"pool-pthread", {"1000"}, "", "pool_pthread"},
    {"pool-winapi", {"1000"}, "", "pool_winapi"},
    {"compare-pthread", {"1000"}, "", "compare_pthread"},
    {"compare-winapi", {"1000"}, "", "compare_winapi"},
    {"stride-pthread", {}, "", "stride_pthread"},
    {"stride-winapi", {}, "", "stride_winapi"},
    {"stride-prompt", {}, "1000\n", "stride_prompt"},
    {"stride-prompt", {}, "1\n", "stride_prompt_wrong_input"},
    {"blocks-pthread", {}, "100\n", "blocks_pthread"},
};

// The one line a lost output gives. A Windows C runtime words its reasons
// its own way, so there only the line's shape is checked.
void expectLostOutput(const RunResult &r, const std::string &program, int err)
{
    EXPECT_TRUE(r.exited()) << harness::describe(r);
    EXPECT_EQ(r.exitStatus, 5) << harness::describe(r);
    const std::string head = program + ": cannot write the output: ";
    if (harness::windowsBuild()) {
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_EQ(harness::lines(r.err).size(), 1u) << r.err;
    } else {
        EXPECT_EQ(r.err, head + strerror(err) + "\n");
    }
}

// A program's run as fed, with its output sent where mode says.
class FedProgram : public testing::TestWithParam<Fed> {
protected:
    void SetUp() override { SUITE_REQUIRE_PROGRAM(GetParam().program); }

    RunOptions options(Stdout mode) const
    {
        RunOptions o;
        o.args = GetParam().args;
        o.input = GetParam().input;
        o.stdoutMode = mode;
        o.timeoutSeconds = 600; // the strided scans under a sanitizer
        return o;
    }
};

using LostOutput = FedProgram;

TEST_P(LostOutput, FullDeviceEndsWithStatus5AndOneLine)
{
    RunResult r = harness::run(GetParam().program, options(Stdout::DevFull));
    expectLostOutput(r, GetParam().program, ENOSPC);
}

TEST_P(LostOutput, ClosedOutputEndsWithStatus5AndOneLine)
{
    RunResult r = harness::run(GetParam().program, options(Stdout::Closed));
    expectLostOutput(r, GetParam().program, EBADF);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, LostOutput, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<Fed> &info) {
                             return std::string(info.param.what);
                         });

// The listers on a range that takes many seconds to list in full.
const Fed LISTERS[] = {
    {"squarestep-serial", {"50000000"}, "", "squarestep_serial"},
    {"squarestep-pthread", {"50000000"}, "", "squarestep_pthread"},
    {"squarestep-winapi", {"50000000"}, "", "squarestep_winapi"},
    {"blocks-pthread", {}, "300000\n", "blocks_pthread"},
};

class ReaderGone : public FedProgram {
protected:
    RunOptions options(bool ignoreSigpipe) const
    {
        RunOptions o = FedProgram::options(Stdout::ReaderGone);
        o.readerBytes = 100;
        o.ignoreSigpipe = ignoreSigpipe;
        return o;
    }
};

TEST_P(ReaderGone, WithSigpipeIgnoredStopsWithinASecondWithStatus5)
{
    RunResult r = harness::run(GetParam().program, options(true));
    expectLostOutput(r, GetParam().program, EPIPE);
    EXPECT_GE(r.secondsAfterReaderGone, 0) << harness::describe(r);
    EXPECT_LT(r.secondsAfterReaderGone, 1.0) << harness::describe(r);
}

TEST_P(ReaderGone, WithSigpipeAtItsDefaultEndsByTheSignal)
{
    if (harness::windowsBuild())
        GTEST_SKIP() << "a Windows program gets no SIGPIPE";
    RunResult r = harness::run(GetParam().program, options(false));
    EXPECT_EQ(r.signal, SIGPIPE) << harness::describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.secondsAfterReaderGone, 1.0) << harness::describe(r);
}

INSTANTIATE_TEST_SUITE_P(Listers, ReaderGone, testing::ValuesIn(LISTERS),
                         [](const testing::TestParamInfo<Fed> &info) {
                             return std::string(info.param.what);
                         });

} // namespace
