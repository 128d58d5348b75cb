// Putting the report's files in place without ever clobbering: a regular
// file (or a link to one) is replaced whole and atomically, through a new
// temporary file of an unpredictable name beside it; a device, a pipe or a
// descriptor of the runner's own is written as it is, never replaced.
#ifndef PRIME_COMPARE_OUTPUT_H
#define PRIME_COMPARE_OUTPUT_H

#include <string>
#include <vector>

namespace pc {

// Writes content to path as above; false with why when it could not.
bool writeOutput(const std::string &path, const std::string &content, std::string &why);

// One output asked for: its option and path.
struct OutputPath {
    std::string option; // "--json", ...
    std::string path;
};

// Bad usage, found before the first run (UsageError): an empty path, a
// folder given as a file, two outputs on one file, or an output on one of
// the files the run needs (needed: what each is, and its path).
void checkOutputPaths(const std::vector<OutputPath> &outputs, const std::vector<OutputPath> &needed = {});

// The run's scratch folder (trace counts, chart drawings): made in TMPDIR,
// or /tmp, /var/tmp or the current folder where that cannot be had; empty
// when none can. Removed with everything in it when this goes.
class Scratch {
public:
    Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch();
    const std::string &path() const { return path_; }
    const std::string &problem() const { return problem_; } // why there is none

private:
    std::string path_, problem_;
};

} // namespace pc

#endif
