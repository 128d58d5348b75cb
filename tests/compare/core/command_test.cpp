// Commands from outside the suite, in-process: how their words are split,
// what the options refuse, where a command row goes, what it shares with
// the program it is set against, and how it is launched.
#include "analysis/analysis.h"
#include "cli/command.h"
#include "run/launcher.h"
#include "cli/options.h"
#include "run/plan.h"
#include "names.h"
#include "scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Builds an argv as a main function receives it, with the program name first. The pointers point
// into the strings of args, the by-value parameter, which outlives the parseOptions call.
pc::Options parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "prime-compare");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // Bad usage surfaces as a thrown pc::UsageError, which the option cases below catch to read
    // its message.
    return pc::parseOptions(static_cast<int>(argv.size()), argv.data());
}

// Finds a parsed command by its name; the reference is to the entry behind the pointer held in
// o.commands, so it stays valid only while that pointer is held.
const pc::Entry &command(const pc::Options &o, const std::string &name)
{
    for (const auto &e : o.commands)
        if (e->row == name)
            return *e;
    throw std::runtime_error("no command " + name);
}

TEST(CommandWords, SplitAsAShellSplitsPlainWordsAndQuotesWithoutExpanding)
{
    using W = std::vector<std::string>;
    // For example, 'it'\''s' is three pieces that join into one word: "it", an escaped quote, then
    // "s", giving it's. Empty quotes make an empty word ('' gives ""), while an empty line gives
    // no words at all. $HOME, * and $x are kept as written, because nothing is expanded.
    const std::pair<std::string, W> cases[] = {
        {"prog  -x\t{N}\n", {"prog", "-x", "{N}"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"'a b'  c", {"a b", "c"}},
        {R"("say \"hi\" \\ now")", {R"(say "hi" \ now)"}},
        {R"("a\b\$")", {R"(a\b\$)"}}, // only \" and \\ are escapes in double quotes
        {R"(a\ b \'c)", {"a b", "'c"}},
        {"'' x a''b", {"", "x", "ab"}},
        {R"('it'\''s')", {"it's"}},
        {"'$HOME *' \"$x\" a|b > out; c", {"$HOME *", "$x", "a|b", ">", "out;", "c"}},
        {"--n={N} \"{N}\"", {"--n={N}", "{N}"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        W got;
        std::string error;
        // Every case must split without error; if one fails, its message is printed beside the
        // input.
        EXPECT_TRUE(pc::splitWords(c.first, got, error)) << c.first << ": " << error;
        EXPECT_EQ(got, c.second) << c.first;
    }
    // An unclosed single quote, an unclosed double quote, and a backslash at the end with nothing
    // to escape must each fail the split and leave a message.
    for (const char *bad : {"'open", "a \"open", "end\\"}) {
        W got;
        std::string error;
        EXPECT_FALSE(pc::splitWords(bad, got, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(CommandOptions, BadUsageSaysWhatIsWrong)
{
    // The file name carries the process id so that test processes running at once do not share it.
    // std::ofstream creates the file without execute bits, which gives the "is not executable"
    // case an existing file that cannot be run.
    std::string notRunnable = fs::temp_directory_path() / ("command-test-" + std::to_string(getpid()));
    std::ofstream(notRunnable) << "#!/bin/sh\n";
    // Each case pairs arguments with a piece of the message they must produce; matching a piece
    // lets the surrounding wording change.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"--command", "squarestep-serial=true"}, "is the name of a program or family of the suite"},
        {{"--command", "finders-try=true"}, "is the name of a program or family"},
        {{"--command", "listers=true"}, "is the name of a program or family"},
        {{"--command", "a=true", "--command", "a=true"}, "a is given twice"},
        {{"--command", "a="}, "a has no command"},
        {{"--command", "a=  \t"}, "a has no command"},
        {{"--command", "=true"}, "takes NAME=COMMAND"},
        {{"--command", "true"}, "takes NAME=COMMAND"},
        {{"--command", "a,b=true"}, "is no name"},
        {{"--command", "a='true"}, "' that is not closed"},
        {{"--command", "a=no-such-program-here {N}"}, "\"no-such-program-here\" is not found on PATH"},
        {{"--command", "a=/nonexistent/prog"}, "does not exist"},
        {{"--command", "a=" + notRunnable}, "is not executable"},
        {{"--command", "a=/tmp"}, "is a folder"},
        {{"--command", "a=true", "--format", "b=count"}, "--format b: no --command b is given"},
        {{"--command", "a=true", "--against", "b=tally-serial"}, "--against b: no --command b is given"},
        {{"--command", "a=true", "--format", "a=lines"}, "\"lines\" is no kind"},
        {{"--command", "a=true", "--format", "a=count", "--format", "a=listing"}, "--format a is given twice"},
        {{"--command", "a=true", "--against", "a=nonesuch"}, "unknown program \"nonesuch\""},
        {{"--command", "a=true", "--against", "a=finders-try"}, "unknown program"},
        {{"--command", "a=true", "--against", "a=a"}, "cannot be set against itself"},
        {{"--command", "a=true", "--command", "b=true", "--against", "a=b", "--against", "b=a"},
         "the chain a -> b -> a comes round again"},
        {{"--command", "a=true", "--command", "b=true", "--command", "c=true", "--against", "a=b", "--against", "b=c",
          "--against", "c=b"},
         "the chain a -> b -> c -> b comes round again"},
        // Only a serial program of the suite whose output is of the same
        // kind, and the message names those that would do.
        {{"--command", "a=true", "--against", "a=pool-pthread"},
         "--against a: pool-pthread is threaded; a command is set against a serial program of the suite; these "
         "would do: squarestep-serial"},
        {{"--command", "a=true", "--format", "a=count", "--against", "a=squarestep-serial"},
         "--against a: a counts the primes but squarestep-serial lists the primes; these would do: tally-serial"},
        {{"--command", "a=true", "--against", "a=find_primes_single_naive"},
         "a lists the primes but find_primes_single_naive prints a finder's count"},
        {{"--command", "a=true", "--command", "b=true", "--format", "b=count", "--against", "a=b"},
         "a lists the primes but b counts the primes"},
        {{"--command", "a=true", "--against", "a=squarestep-serial", "--n", "a=1000", "--n",
          "squarestep-serial=2000"},
         "share a bound, given as"},
        {{"--command", "a=true", "--against", "a=stride-pthread", "--n", "a=1000"}, "stride-pthread is threaded"},
        {{"--command", "a=true", "--n", "a=1"}, "N of a must be from 2"},
        {{"--command", "a=true", "--n", "b=1000"}, "unknown family, program or command \"b\""},
        {{"--command", "a=true", "--only", "b"}, "unknown program \"b\""},
        {{"--command", "a=true", "--format", "a=count", "--against", "a=tally-serial", "--n", "a=1000", "--scan",
          "counters=1e3,2e3"},
         "--n a and --scan counters both set its bound"},
        // A shell operator as a word of its own: no shell runs the command.
        {{"--command", "a=true {N} | sort"}, "--command a: \"|\" is a shell operator, but no shell runs the command: write a script"},
        {{"--command", "a=true {N} > out"}, "\">\" is a shell operator"},
        {{"--command", "a=true < in"}, "\"<\" is a shell operator"},
        {{"--command", "a=true {N} ; echo"}, "\";\" is a shell operator"},
        {{"--command", "a=true {N} && echo"}, "\"&&\" is a shell operator"},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.first)
            shown += a + " ";
        // A parse that returns means the usage was accepted, which fails the case. Only
        // pc::UsageError is caught, so any other exception also fails the test.
        try {
            parse(c.first);
            ADD_FAILURE() << shown << "was taken";
        } catch (const pc::UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << shown << "said: " << e.what();
        }
    }
    // The file is removed only after all the cases have run.
    fs::remove(notRunnable);
}

// Quoted or inside a word, an operator is an argument like any other.
TEST(CommandOptions, AnOperatorQuotedOrWithinAWordIsAWord)
{
    // '|' and ">" are quoted and \> is escaped, so each is a plain word. {N}|x and a;b hold
    // operator characters inside a word. Only an operator standing bare as its own word is
    // refused.
    pc::Options o = parse({"--command", "a=true '|' \\> \">\" {N}|x a;b"});
    EXPECT_EQ(command(o, "a").command, (std::vector<std::string>{"true", "|", ">", ">", "{N}|x", "a;b"}));
}

TEST(CommandOptions, ACommandJoinsTheFamilyAndBoundOfWhatItIsSetAgainst)
{
    // chunked is set against a suite lister; second is set against chunked, forming a chain; solo
    // is set against nothing; counted is a count against a counter; timed is timing-only against a
    // finder. --n listers=1e5 sets the listers' bound.
    pc::Options o = parse({"--command", "chunked=true {N}", "--against", "chunked=squarestep-serial", "--command",
                           "second=true", "--against", "second=chunked", "--command", "solo=true", "--format",
                           "solo=count", "--command", "counted=true", "--format", "counted=count", "--against",
                           "counted=tally-serial", "--command", "timed=true", "--format", "timed=timing-only",
                           "--against", "timed=find_primes_single_filter", "--n", "listers=1e5"});
    const pc::Entry &chunked = command(o, "chunked"), &second = command(o, "second"), &solo = command(o, "solo"),
                    &counted = command(o, "counted"), &timed = command(o, "timed");
    // Setting a command against the serial squarestep-serial still leaves the command marked
    // threaded, with that program as its serial one.
    EXPECT_TRUE(chunked.isCommand);
    EXPECT_TRUE(chunked.threaded);
    EXPECT_EQ(chunked.family, pc::Family::Listers);
    EXPECT_EQ(chunked.serial, "squarestep-serial");
    // chunked has {N} in its words, so its bound goes as an argument. second has no {N}, so its
    // bound goes to standard input.
    EXPECT_EQ(chunked.feed, pc::Feed::Argument);
    EXPECT_EQ(chunked.format, pc::Format::CommandListing);
    EXPECT_EQ(chunked.command, (std::vector<std::string>{"true", "{N}"}));
    // The bare word "true" is looked up on PATH and stored as an absolute path, while the
    // command's words keep it as typed.
    EXPECT_EQ(fs::path(chunked.program).filename(), "true");
    EXPECT_TRUE(fs::path(chunked.program).is_absolute()) << chunked.program;
    // The family's bound reaches the commands in it, through a chain too.
    EXPECT_EQ(chunked.defaultN, 100000);
    EXPECT_EQ(o.n.at("chunked"), 100000);
    EXPECT_EQ(second.family, pc::Family::Listers);
    EXPECT_EQ(second.feed, pc::Feed::Stdin);
    EXPECT_EQ(second.defaultN, 100000);
    EXPECT_EQ(solo.family, pc::Family::Commands);
    EXPECT_EQ(solo.format, pc::Format::CommandCount);
    EXPECT_EQ(solo.defaultN, pc::kCommandN);
    EXPECT_EQ(o.n.count("solo"), 0u);
    // A count against a counter; what is only timed, against any serial
    // program.
    EXPECT_EQ(counted.family, pc::Family::Counters);
    // timed joins the finders through find_primes_single_filter and takes that family's bound of
    // 9000000, since no --n sets it.
    EXPECT_EQ(timed.family, pc::Family::Finders);
    EXPECT_EQ(timed.defaultN, 9000000);

    // The rows' order: each command after its family.
    std::vector<std::string> order;
    // pc::selectable lists the rows in table order.
    for (const pc::Entry *e : pc::selectable(o))
        order.push_back(e->row);
    auto at = [&](const std::string &row) { return std::find(order.begin(), order.end(), row) - order.begin(); };
    // Each command sits right after the last suite program of its family, and a chained command
    // (second) sits right after the command it is set against. solo, in the Commands family, comes
    // last of all.
    EXPECT_EQ(at("chunked"), at("blocks-pthread") + 1);
    EXPECT_EQ(at("second"), at("chunked") + 1);
    EXPECT_EQ(at("counted"), at("tally-pthread") + 1);
    EXPECT_EQ(order.back(), "solo");

    // A command's own bound is the bound of the program it is set against.
    o = parse({"--command", "chunked=true", "--against", "chunked=squarestep-serial", "--n", "chunked=2e5"});
    EXPECT_EQ(o.n.at("squarestep-serial"), 200000);
    EXPECT_EQ(o.n.count("squarestep-pthread"), 0u);
}

// Makes two build folders under a per-process temporary path: a holds a runnable squarestep-serial
// script, and b is empty. TearDown removes the whole tree, whatever the test left in it.
class CommandPlan : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *d : {"a", "b"})
            fs::create_directories(dir_ / d);
        std::ofstream(dir_ / "a" / "squarestep-serial") << "#!/bin/sh\n";
        // owner_all includes execute permission, which makes the script a program that folder a
        // provides.
        fs::permissions(dir_ / "a" / "squarestep-serial", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_ = fs::temp_directory_path() / ("command-plan-" + std::to_string(getpid()));
};

TEST_F(CommandPlan, ACommandIsOneRowACpuCountWhateverTheBuilds)
{
    pc::Options o = parse({"--bin", (dir_ / "a").string(), "--bin", (dir_ / "b").string(), "--prefix", "/bin/sh",
                           "--cpus", "1,2", "--only", "squarestep-serial,mine", "--command", "mine=true --n {N}",
                           "--against", "mine=squarestep-serial"});
    pc::Report rep;
    rep.settings.builds = o.builds;
    rep.settings.cores = 2;
    // As the expected list shows, the serial suite program gets one row per build, marked missing
    // where a build lacks it. The command instead gets one row per CPU count, with "-" as its
    // build, however many builds there are.
    pc::planRows(o, rep);
    std::vector<std::string> got;
    for (const pc::Row &u : rep.rows)
        got.push_back(pc::rowName(rep, u) + " " + pc::nameOf(u.status) + " " + pc::buildLabel(rep, u));
    EXPECT_EQ(got, (std::vector<std::string>{"squarestep-serial (native)  native", "squarestep-serial (sh) missing sh",
                                             "mine @1cpu  -", "mine @2cpu  -"}));
    // The options may go: the report keeps the commands' entries.
    o = pc::Options();
    EXPECT_EQ(rep.rows[3].entry->row, "mine");

    // A loader of a build is not the command's, which is traced all the same.
    std::string lib = (dir_ / "trace.so").string();
    std::ofstream(lib) << "x";
    // planTrace is passed the reset options and the library path, and both command rows, at 1 and
    // at 2 CPUs, come out wanting a trace.
    pc::planTrace(o, rep, lib, "");
    EXPECT_TRUE(rep.rows[2].traceWanted) << rep.rows[2].traceNote;
    EXPECT_TRUE(rep.rows[3].traceWanted) << "traced at each CPU count";

    // The bound goes where {N} stands, inside a word too; a build's folder
    // and loader play no part.
    pc::ChildLauncher launcher(9, "9", dir_.string(), lib);
    rep.rows[3].n = 4000;
    // Launching the 2-CPU row under build b, the command's resolved program comes first and "--n
    // {N}" becomes "--n", "4000". The build's folder and dir_ appear nowhere. Input stays empty
    // because the bound went into argv, and cpus follows the row's 2.
    pc::Launch l = launcher.launchFor(rep.settings.builds[1], rep.rows[3], false);
    EXPECT_EQ(l.argv, (std::vector<std::string>{rep.rows[3].entry->program, "--n", "4000"}));
    EXPECT_EQ(l.input, "");
    EXPECT_EQ(l.cpus, 2);
}

TEST(CommandLaunch, WithoutNTheBoundGoesToStandardInput)
{
    // '{n}' in lower case is not the placeholder, so this command has no {N}. Its bound of 123 is
    // therefore fed to standard input as "123\n", and the quoted "a b" stays one word.
    pc::Options o = parse({"--command", "mine=true '{n}' \"a b\""});
    pc::Row u;
    u.entry = o.commands.at(0).get();
    u.n = 123;
    u.cpus = 1;
    pc::ChildLauncher launcher(9, "9", "/tmp", "/nonexistent.so");
    // A default Build and a loader path with no file behind it still yield the command's argv and
    // input, because neither takes part in launching a command.
    pc::Launch l = launcher.launchFor(pc::Build(), u, false);
    EXPECT_EQ(l.argv, (std::vector<std::string>{u.entry->program, "{n}", "a b"}));
    EXPECT_EQ(l.input, "123\n");
}

} // namespace
