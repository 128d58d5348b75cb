// Where the runner looks for its programs: beside itself in a build folder,
// in ../libexec/primesuite once installed, wherever the prefix was moved.
#include "run/locate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Tree : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("locate-" + std::to_string(getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(Tree, BuildFolderAndInstalledPrefix)
{
    const std::string rel = "../libexec/primesuite";
    fs::create_directories(root / "build/bin");
    fs::create_directories(root / "prefix/bin");
    fs::create_directories(root / "prefix/libexec/primesuite");
    // Only the folder counts, not a file of its name.
    fs::create_directories(root / "odd/bin");
    fs::create_directories(root / "odd/libexec");
    { std::FILE *f = std::fopen((root / "odd/libexec/primesuite").c_str(), "w"); std::fclose(f); }

    struct Case {
        std::string runner, programs;
        bool installed;
    } cases[] = {
        {"build/bin", "build/bin", false},
        {"prefix/bin", "prefix/libexec/primesuite", true},
        {"odd/bin", "odd/bin", false},
    };
    for (const Case &c : cases) {
        pc::Location l = pc::locate((root / c.runner).string(), rel);
        EXPECT_EQ(l.programs, (root / c.programs).string()) << c.runner;
        EXPECT_EQ(l.installed, c.installed) << c.runner;
    }
}

} // namespace
