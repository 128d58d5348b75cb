// The report page in a real browser: headless Chromium opens it from a file
// with no network, with scripts on; it renders with no console error, every
// row and comparison of the run is on it, and a screenshot is taken. The
// markup passes tidy with no error.
#include "harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a failure
// message simply shows nothing.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool have(const char *tool)
{
    // The shell's exit status is 0 only when command -v finds the tool on PATH; both of its
    // outputs are thrown away.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command, its output into a file; its exit status.
int shell(const std::string &command, const std::string &out)
{
    // Both standard output and error go to the file. A shell ended by a signal gives -1, which
    // fails every comparison with 0 below.
    int s = std::system((command + " >'" + out + "' 2>&1").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// SetUp runs the runner afresh for each test, and every test writes into the same PAGE_OUT_DIR, so
// page.html and page.json are those of the latest run.
class Page : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(PAGE_OUT_DIR);
        fs::create_directories(dir_);
        page_ = (dir_ / "page.html").string();
        jsonFile_ = (dir_ / "page.json").string();
        harness::RunOptions o;
        // The label is markup on purpose: the Chromium test checks that it reaches the page as
        // text. Each --n sets the bound of one group of programs.
        o.args = {"--bin", std::string(FIXTURE_DIR) + "/good", "--n", "listers=1000", "--n", "counters=1e4", "--n",
                  "pools=100", "--n", "strided=5000", "--n", "finders=2e4", "--cpus", "1,2", "--runs", "3",
                  "--warmup", "0", "--quiet", "--label", "<b>bold</b>", "--html", page_, "--json", jsonFile_};
        o.native = true;
        o.timeoutSeconds = 240;
        o.stdinMode = harness::Stdin::DevNull;
        harness::RunResult r = harness::runPath(PRIME_COMPARE_PATH, o);
        ASSERT_EQ(r.exitStatus, 0) << harness::describe(r);
        // The runner prints this line once it has written the page; without it the tests below
        // would read an old or missing file.
        ASSERT_NE(r.out.find("The report page: "), std::string::npos) << r.out;
    }

    fs::path dir_;
    std::string page_, jsonFile_;
};

TEST_F(Page, RendersInChromiumWithEveryRowAndComparison)
{
    if (!have("chromium"))
        GTEST_SKIP() << "chromium is not installed (scripts/deps --all installs it)";
    // A profile folder of its own, inside the output folder, so Chromium reads and writes no
    // profile of the user.
    std::string profile = (dir_ / "profile").string();
    std::string flags = "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--enable-logging=stderr --v=0 --user-data-dir='" + profile + "' ";
    std::string dom = (dir_ / "dom.txt").string(), shot = (dir_ / "page.png").string();
    // --dump-dom prints the document after its scripts ran; --enable-logging=stderr sends console
    // messages into the same file, which is why the next check looks for ":CONSOLE(".
    ASSERT_EQ(shell("timeout 120 chromium " + flags + "--dump-dom 'file://" + page_ + "'", dom), 0) << slurp(dom);
    std::string text = slurp(dom);
    EXPECT_EQ(text.find(":CONSOLE("), std::string::npos) << "a console message: " << text.substr(0, 2000);
    ASSERT_NE(text.find("What this run found"), std::string::npos) << text.substr(0, 2000);
    // An escaped label shows as &lt;b&gt;, so a raw "<b>bold" in the DOM means the label became an
    // element.
    EXPECT_EQ(text.find("<b>bold"), std::string::npos) << "the label became markup";
    json doc = json::parse(slurp(jsonFile_));
    for (const json &r : doc["results"])
        EXPECT_NE(text.find(r["row"].get<std::string>()), std::string::npos) << r["row"];
    ASSERT_FALSE(doc["comparisons"].empty());
    EXPECT_NE(text.find("Every comparison"), std::string::npos);
    std::size_t rows = 0;
    // Every "<tr><td>" after the heading counts, so the comparison table's rows must be the only
    // such rows after it, one per comparison in the JSON.
    for (std::size_t at = text.find("<h3>Every comparison</h3>"); (at = text.find("<tr><td>", at + 1)) != std::string::npos;)
        ++rows;
    EXPECT_EQ(rows, doc["comparisons"].size());
    ASSERT_EQ(shell("timeout 120 chromium " + flags + "--window-size=1200,3000 --screenshot='" + shot + "' 'file://" +
                        page_ + "'",
                    (dir_ / "shot.log").string()),
              0);
    // The 10000-byte floor rejects an empty or near-empty PNG.
    EXPECT_GT(fs::file_size(shot), 10000u);
}

TEST_F(Page, IsValidMarkup)
{
    if (!have("tidy"))
        GTEST_SKIP() << "tidy is not installed (scripts/deps --all installs it)";
    std::string log = (dir_ / "tidy.txt").string();
    // tidy: 0 clean, 1 warnings (it does not know SVG's presentation
    // attributes), 2 errors.
    int status = shell("tidy -q -e '" + page_ + "'", log);
    // Warnings (status 1) are allowed; status 2 and any "Error:" line fail.
    EXPECT_LT(status, 2) << slurp(log);
    EXPECT_EQ(slurp(log).find("Error:"), std::string::npos) << slurp(log);
}

} // namespace
