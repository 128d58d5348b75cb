// One CPU kept busy by a loop of the test's own while the runner measures
// the lock-free counter: its scaling must come out disturbed and
// unexplained; without the loop it must not. These measure the machine:
// they run alone (RUN_SERIAL) and skip when it is already busy.
#include "harness.h"
#include "runner_helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace runner;

const std::string kFake = std::string(FIXTURE_DIR) + "/command/dynamic";

// The share of the machine's CPU time that was not idle over a second.
double busyPercent()
{
    auto sample = [](double &busy, double &total) {
        std::ifstream in("/proc/stat");
        std::string cpu;
        in >> cpu;
        double v[8] = {};
        for (double &x : v)
            in >> x;
        total = 0;
        for (double x : v)
            total += x;
        busy = total - v[3] - v[4];
    };
    double b0, t0, b1, t1;
    sample(b0, t0);
    sleep(1);
    sample(b1, t1);
    return t1 > t0 ? 100 * (b1 - b0) / (t1 - t0) : 0;
}

// A busy loop pinned to the last CPU, ended by its id.
class BusyLoop {
public:
    BusyLoop()
    {
        pid_ = fork();
        if (pid_ == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) - 1, &set);
            sched_setaffinity(0, sizeof set, &set);
            for (volatile unsigned long k = 0;; k = k + 1) {
            }
        }
    }
    ~BusyLoop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_;
};

json measureAtomic()
{
    std::string file = tempFile("load.json");
    harness::RunResult r =
        compare({"--command", "atomic=" + kFake + " atomic {N}", "--format", "atomic=count", "--only", "atomic",
                 "--n", "commands=300000", "--cpus", "1,2", "--runs", "8", "--warmup", "1", "--quiet", "--no-html",
                 "--json", file},
                300);
    EXPECT_EQ(r.exitStatus, 0) << harness::describe(r);
    return readJson(file);
}

const json *scalingOf(const json &doc)
{
    for (const json &c : doc["comparisons"])
        if (c["kind"] == "scaling")
            return &c;
    return nullptr;
}

const json &whyOf(const json &doc)
{
    for (const json &r : doc["results"])
        if (r["cpus"] == 1)
            return r["why"];
    static const json none;
    return none;
}

TEST(Load, ABusyCpuMakesTheScalingDisturbedAndUnexplained)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "one CPU";
    if (double b = busyPercent(); b > 15)
        GTEST_SKIP() << "the machine was busy before the test: " << b << "% of its CPU time";
    json doc;
    {
        BusyLoop loop;
        ASSERT_TRUE(loop.started());
        doc = measureAtomic();
    }
    const json *s = scalingOf(doc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((*s)["verdict"], "disturbed") << s->dump();
    EXPECT_EQ((*s)["resolved"], false);
    const json &why = whyOf(doc);
    if (why.is_null())
        return; // no trace: nothing to explain
    EXPECT_EQ(why["disturbed"], true) << why.dump();
    EXPECT_TRUE(why["serial_fraction"].is_null());
    EXPECT_TRUE(why["projected"].empty());
    EXPECT_NE(why["line"].get<std::string>().find("likelier cause"), std::string::npos) << why.dump();
}

TEST(Load, AQuietMachineLeavesTheScalingUndisturbed)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "one CPU";
    json doc = measureAtomic();
    if (doc["load"]["busy"] == true)
        GTEST_SKIP() << "the machine was busy: " << doc["load"]["why"].get<std::string>();
    const json *s = scalingOf(doc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((*s)["disturbed"], false) << s->dump();
    EXPECT_NE((*s)["verdict"], "untested");
    const json &why = whyOf(doc);
    if (!why.is_null()) {
        EXPECT_EQ(why["disturbed"], false);
        EXPECT_FALSE(why["projected"].empty());
    }
}

} // namespace
