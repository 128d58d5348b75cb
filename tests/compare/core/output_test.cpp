// Putting files in place: never clobbering, never following a planted
// link, never replacing a device or a descriptor; outputs that would land
// on one file are bad usage.
#include "cli/options.h"
#include "report/export.h"
#include "report/files.h"
#include "report/publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode through its stream buffer, so the bytes come back exactly as
// written, with no newline translation.
std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own folder under the system temp directory, named by process id; SetUp first
// removes anything left there by an earlier run with the same id, so names() lists only what the
// test itself made.
class Outputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("output-test-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string &name) const { return (dir_ / name).string(); }
    // why_ is cleared first so that a reason checked after a failing call comes from that call
    // alone and not from an earlier one.
    bool write(const std::string &path, const std::string &text)
    {
        why_.clear();
        return pc::writeOutput(path, text, why_);
    }
    // Sorted so the comparison with an expected list does not depend on directory order; a
    // temporary file left behind by writeOutput would show up here as an extra name.
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(dir_))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    fs::path dir_;
    std::string why_;
};

TEST_F(Outputs, AFileIsReplacedWholeAndALinkToOneIsKept)
{
    ASSERT_TRUE(write(at("r.json"), "new")) << why_;
    EXPECT_EQ(slurp(at("r.json")), "new");
    ASSERT_TRUE(write(at("r.json"), "newer")) << why_;
    EXPECT_EQ(slurp(at("r.json")), "newer");
    // The link target is relative, so it resolves against the link's own folder and points at the
    // file created on the next line.
    fs::create_symlink("target.json", at("link.json"));
    std::ofstream(at("target.json")) << "old";
    ASSERT_TRUE(write(at("link.json"), "through the link")) << why_;
    EXPECT_TRUE(fs::is_symlink(at("link.json")));
    EXPECT_EQ(slurp(at("target.json")), "through the link");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.json", "r.json", "target.json"})) << "a temporary file left";
}

TEST_F(Outputs, APlantedTemporaryNameIsNeverFollowed)
{
    // Symlinks to victim.txt sit at names a temporary file could take, and a directory blocks
    // another; the write must still land in r.json while victim.txt keeps its text.
    std::ofstream(at("victim.txt")) << "keep me";
    for (const char *planted : {".r.json.partial", "r.json.partial", ".r.json.XXXXXX"})
        fs::create_symlink("victim.txt", at(planted));
    fs::create_directory(at("r.json.tmp"));
    ASSERT_TRUE(write(at("r.json"), "report")) << why_;
    EXPECT_EQ(slurp(at("victim.txt")), "keep me");
    EXPECT_EQ(slurp(at("r.json")), "report");
}

TEST_F(Outputs, DevicesPipesAndDescriptorsAreWrittenNotReplaced)
{
    ASSERT_TRUE(write("/dev/null", "x")) << why_;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // /dev/full fails every write with ENOSPC, and why_ carries that error's standard message
    // text.
    EXPECT_FALSE(write("/dev/full", "x"));
    EXPECT_EQ(why_, "No space left on device");
    // A link to /dev/full must fail the same way and stay a link, not be swapped for a regular
    // file.
    fs::create_symlink("/dev/full", at("full.svg"));
    EXPECT_FALSE(write(at("full.svg"), "x"));
    EXPECT_TRUE(fs::is_symlink(at("full.svg")));

    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    // With no reader a pipe is an error at once, never a hang.
    EXPECT_FALSE(write(at("fifo"), "nobody reads"));
    // Opened non-blocking so this open does not wait for a writer; once a reader exists, the next
    // write has somewhere to go.
    int in = open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);
    EXPECT_TRUE(write(at("fifo"), "through a pipe")) << why_;
    char buf[64];
    // A non-blocking read can return -1, so the length is clamped at 0 before the string is built.
    ssize_t k = read(in, buf, sizeof buf);
    std::string got(buf, static_cast<std::size_t>(std::max<ssize_t>(k, 0)));
    close(in);
    EXPECT_EQ(got, "through a pipe");
    EXPECT_TRUE(fs::is_fifo(at("fifo")));

    // A file behind /proc/self/fd/N is written at its end, as by the
    // descriptor, and stays the same file.
    std::string file = at("stdout.txt");
    // The descriptor already holds six bytes ("table\n"), so a write at its end yields
    // "table\n{json}\n".
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "table\n", 6), 6);
    struct stat before, after;
    // A matching inode before and after shows that the file was written in place rather than
    // renamed over.
    fstat(fd, &before);
    EXPECT_TRUE(write("/proc/self/fd/" + std::to_string(fd), "{json}\n")) << why_;
    stat(file.c_str(), &after);
    close(fd);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
    EXPECT_EQ(slurp(file), "table\n{json}\n");
}

TEST_F(Outputs, AFolderOrAMissingFolderIsAnError)
{
    // A folder as the target and a path under a missing folder both fail; the second reports
    // ENOENT's message.
    EXPECT_FALSE(write(dir_.string(), "x"));
    EXPECT_FALSE(write(at("no/such/x.json"), "x"));
    EXPECT_EQ(why_, "No such file or directory");
}

TEST_F(Outputs, TwoOutputsOnOneFileAreBadUsage)
{
    auto check = [](std::vector<pc::OutputPath> v) { pc::checkOutputPaths(v); };
    EXPECT_NO_THROW(check({{"--json", at("a")}, {"--csv", at("b")}}));
    EXPECT_NO_THROW(check({{"--json", "/dev/null"}, {"--csv", "/dev/null"}}));
    // The relative spelling differs from the absolute path as a string but names the same file, so
    // only a check on the file itself catches it.
    std::string rel = "./" + fs::relative(at("a")).string();
    for (const auto &pair : {std::pair<std::string, std::string>{at("a"), at("a")}, {at("a"), rel}}) {
        try {
            check({{"--json", pair.first}, {"--csv", pair.second}});
            // Reached only when check did not throw.
            ADD_FAILURE() << pair.first << " and " << pair.second;
        } catch (const pc::UsageError &e) {
            EXPECT_NE(std::string(e.what()).find("--json"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("--csv"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(check({{"--json", ""}}), pc::UsageError);
    EXPECT_THROW(check({{"--json", dir_.string()}}), pc::UsageError);
}

// Every output of the list reaches the path checks, with the files it
// writes beside its own (the charts'), and nothing unasked does.
TEST_F(Outputs, EveryOutputOfTheListIsChecked)
{
    pc::Settings set;
    set.cpus = {1, 2};
    std::vector<std::string> asked;
    for (const pc::Output &out : pc::kOutputs) {
        // out.option + 2 skips the leading "--", so "--json" asks for json.svg.
        set.outputs[out.option] = at(std::string(out.option + 2) + ".svg");
        asked.push_back(out.option);
        EXPECT_TRUE(out.render || out.draw) << out.option << " has no renderer";
    }
    // An output set to an empty path counts as unasked: outputPaths leaves it out, so it is
    // dropped from want below.
    set.outputs["--csv"] = "";
    std::vector<std::string> got;
    for (const pc::OutputPath &p : pc::outputPaths(set))
        got.push_back(p.option + " " + fs::path(p.path).filename().string());
    std::vector<std::string> want;
    for (const std::string &option : asked)
        if (option != "--csv")
            want.push_back(option + " " + option.substr(2) + ".svg");
    // After the asked outputs comes one extra file, listed under --chart's option name.
    want.push_back("--chart chart-scaling.svg");
    EXPECT_EQ(got, want);
}

} // namespace
