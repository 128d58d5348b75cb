/*
 * Wraps runs of the prime-compare binary for the tests and reads back the files it writes. compare
 * fills harness::RunOptions and, unless the arguments already choose a page, puts an --html
 * scratch path from tempFile in front, deleting that file once the run ends. take and readJson
 * read a file and then delete it. catalog runs --list through compare and turns each line of its
 * table into a Listed. tableRow and catalog both split text with harness::lines and
 * harness::words.
 */
#include "runner_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace runner {

namespace {

// True when the arguments already settle the page: exactly --html or --no-html, or any argument
// starting with --html= (rfind at position 0 is a prefix test).
bool namesPage(const std::vector<std::string> &args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string &a) {
        return a == "--html" || a == "--no-html" || a.rfind("--html=", 0) == 0;
    });
}

} // namespace

harness::RunResult compare(std::vector<std::string> args, double timeoutSeconds)
{
    std::string page;
    if (!namesPage(args)) {
        page = tempFile("page.html");
        // Put in front so the caller's arguments follow. page stays empty otherwise, so the
        // removal below deletes only a scratch file this call made.
        args.insert(args.begin(), {"--html", page});
    }
    harness::RunOptions o;
    o.args = std::move(args);
    o.native = true;
    o.timeoutSeconds = timeoutSeconds;
    o.stdinMode = harness::Stdin::DevNull;
    harness::RunResult r = harness::runPath(PRIME_COMPARE_PATH, o);
    if (!page.empty())
        std::remove(page.c_str());
    return r;
}

std::string tempFile(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Example: pid 4321 and name "good.json" give
    // /tmp/prime-compare-test-4321-good.json. The same name always gives the same path within one
    // process.
    return std::string(dir && *dir ? dir : "/tmp") + "/prime-compare-test-" + std::to_string(getpid()) + "-" + name;
}

std::string slurp(const std::string &path)
{
    // A file that cannot be opened yields no characters, so the result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string take(const std::string &path)
{
    std::string text = slurp(path);
    // Removed after reading, so a scratch file does not outlive the test that read it; a path can
    // be taken only once.
    std::remove(path.c_str());
    return text;
}

json readJson(const std::string &path)
{
    // json::parse throws on empty or malformed text, so a report that was never written fails the
    // test with an exception.
    return json::parse(take(path));
}

std::vector<std::string> tableRow(const std::string &table, const std::string &row)
{
    for (const std::string &line : harness::lines(table)) {
        std::vector<std::string> w = harness::words(line);
        // The row name is the second word, and at least three words are needed; the first matching
        // line wins and all its words are returned.
        if (w.size() > 2 && w[1] == row)
            return w;
    }
    return {};
}

std::vector<Listed> catalog()
{
    harness::RunResult r = compare({"--list"});
    EXPECT_EQ(r.exitStatus, 0) << harness::describe(r);
    std::vector<Listed> rows;
    std::vector<std::string> lines = harness::lines(r.out);
    // Index 0 is the header; lines with fewer than five words are skipped below.
    for (std::size_t i = 1; i < lines.size(); ++i) { // after the header
        std::vector<std::string> w = harness::words(lines[i]);
        if (w.size() < 5)
            continue;
        // family, row and program are the first three words, threaded comes from the fifth, and
        // timingOnly is set when the line contains ", timing only".
        rows.push_back({w[0], w[1], w[2], w[4] == "threaded", lines[i].find(", timing only") != std::string::npos});
    }
    return rows;
}

// a is taken by value, so the caller's vector is left unchanged and b is appended to the copy.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace runner
