/*
 * Runs a program with the threadspy interposer preloaded and reads back its report. runSpiedPath
 * names the report file and the failure pattern to the interposer through the environment, runs
 * the executable natively, then parses the file's key-value pairs into a SpyReport and deletes the
 * file.
 */
#include "threadspy.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace harness {

bool spyAvailable()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    // Fault injection covers the Linux builds; a Windows build is left out.
    return !windowsBuild() && access(helperPath("libthreadspy.so").c_str(), R_OK) == 0;
#endif
}

RunResult runSpied(const std::string &program, const RunOptions &options,
                   const std::string &failing, SpyReport *report)
{
    // Uses the compiled-in build folder, not SUITE_BIN_DIR, so the native Linux program runs.
    return runSpiedPath(std::string(SUITE_DEFAULT_BIN_DIR) + "/" + program, options,
                        failing, report);
}

RunResult runSpiedPath(const std::string &path, RunOptions options,
                       const std::string &failing, SpyReport *report)
{
    // mkstemp only reserves a unique name; the interposer writes the report there.
    char tmpl[] = "/tmp/threadspy-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    // Preloading needs the native executable, so the run prefix and suffix are skipped.
    options.native = true;
    options.env.push_back({"LD_PRELOAD", helperPath("libthreadspy.so")});
    options.env.push_back({"THREADSPY_REPORT", tmpl});
    options.env.push_back({"THREADSPY_FAIL", failing});
    RunResult r = runPath(path, options);
    if (report) {
        *report = SpyReport();
        std::ifstream in(tmpl);
        std::string key;
        long value;
        // Unknown keys are skipped; each "mutex" value is appended in file order.
        while (in >> key >> value) {
            if (key == "starts")
                report->starts = value;
            else if (key == "failed")
                report->failed = value;
            else if (key == "mutex")
                report->mutexCounts.push_back(value);
        }
    }
    std::remove(tmpl);
    return r;
}

} // namespace harness
