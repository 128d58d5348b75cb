// What the runner is as a process: its stop signals, its standard
// descriptors, the CPUs it may use, its folder and the PATH search.
#ifndef PRIME_COMPARE_PROCESS_H
#define PRIME_COMPARE_PROCESS_H

#include <stdexcept>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pc {

// The runner itself is out of file descriptors (ulimit -n): no program can
// be run, and it is no program's fault. main says so in one line.
struct OutOfDescriptors : std::runtime_error {
    explicit OutOfDescriptors(int error); // EMFILE or ENFILE
};

// The CPUs this runner may use (its affinity mask), in order.
const std::vector<int> &allowedCpus();
// The first k of them.
cpu_set_t firstCpus(int k);

// Every catchable signal that would end the runner (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1 ...) stops the running program and every run
// after it; the report is still written. Later signals change nothing.
// SIGTSTP stops the running program with the runner, SIGCONT goes on with
// both. The runner becomes the subreaper of what its programs leave.
void installStopHandlers();
int stopSignal();                      // 0 while no such signal came

// Descriptors 0 to 2 opened on /dev/null when closed, so that no pipe of a
// run takes their place.
void fillStandardDescriptors();

// The folder of the runner's own executable.
std::string runnerDir();

// The full path of a command found on PATH, or "" when it is not there.
std::string findOnPath(const std::string &word);

// The signals installStopHandlers takes, for a child to set back.
const std::vector<int> &stopSignals();
// A descriptor that becomes readable when a stop signal arrives.
int stopPipeFd();
// The process group of the program running now (0: none). Ctrl-Z stops it
// with the runner; returns whether that happened since it was set.
bool setRunningGroup(pid_t group);

// The runner's children other than the program that just ended: what it
// started and let leave its group (setsid), handed to the runner as its
// subreaper. Each is killed and reaped; their pids and names.
std::vector<std::string> endEscaped(pid_t program);

} // namespace pc

#endif
