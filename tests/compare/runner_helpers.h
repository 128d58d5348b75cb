// What the tests that run prime-compare share: running it, scratch files,
// reading what it wrote, and the catalog as --list shows it.
#ifndef PRIME_COMPARE_TEST_RUNNER_HELPERS_H
#define PRIME_COMPARE_TEST_RUNNER_HELPERS_H

#include "harness.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace runner {

using nlohmann::json;

// prime-compare with args, standard input from /dev/null. A run that names
// no page (--html or --no-html) writes its page into a scratch file, then
// removed: a test never writes beside prime-compare, where the page of the
// user's own run lies.
harness::RunResult compare(std::vector<std::string> args, double timeoutSeconds = 120);

// A file name in TMPDIR (or /tmp), this process's own.
std::string tempFile(const std::string &name);

std::string slurp(const std::string &path);
// Read, then removed.
std::string take(const std::string &path);
json readJson(const std::string &path); // removed too

// The words of a row's line of the terminal table; none where no line
// names it.
std::vector<std::string> tableRow(const std::string &table, const std::string &row);

// One line of prime-compare --list: a row of the catalog.
struct Listed {
    std::string family, row, program;
    bool threaded = false, timingOnly = false;
};
std::vector<Listed> catalog();

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b);

} // namespace runner

#endif
