/*
 * splitfixture: a threaded program whose serial part and uneven split are
 * known, for the trace's per-thread CPU times and worker positions.
 *
 *   splitfixture SCALE [BATCHES [return | pthread_exit | main_exit | leave | spawn]]
 *
 * Each batch (BATCHES, default 1) the main thread alone does 3 shares of
 * work, then starts 4 workers, of which worker 2 does 6 shares and the
 * others 2 each, and joins them. So by design, for any number of batches:
 *
 *   serial fraction = main / all = 3 / (3 + 6 + 2 + 2 + 2) = 0.2
 *   split bound     = workers' work / busiest worker's = 12 / 6 = 2.0
 *
 * and on 2 CPUs or more a batch takes at best 3 + 6 = 9 shares of wall
 * time against 15 on one: a speed-up of at most 15 / 9 = 1.67. A trace of
 * a run on one CPU reads worker 2's CPU time as 3 times each other
 * worker's, the main thread's as a fifth of all, and worker positions
 * 0..3 in every batch.
 *
 * A share is SCALE ms of CPU time, spent in a pure CPU loop: SCALE 10 makes
 * a batch 150 ms of CPU; SCALE 0 does no work, to start many threads
 * quickly. A thread spins until its own CPU clock has gone on by its
 * shares, not for a fixed number of rounds: on a virtual machine the times
 * the host takes the CPU away count as the guest thread's CPU time, 10 to
 * 30 ms at once, which would blur a split of a few tens of ms.
 *
 * As a worker ends it counts itself out under a mutex; the main thread
 * waits for the count to reach 0 under that mutex with a condition wait
 * (pthread_cond_wait, or _timedwait in odd batches), then joins. So a
 * trace counts 5 acquisitions a batch, and holds of microseconds: the
 * mutex is given up while the main thread waits.
 *
 * How it ends:
 *   return        workers return, main returns 0 (the default)
 *   pthread_exit  workers end by pthread_exit
 *   main_exit     the main thread ends by pthread_exit once the last
 *                 batch has counted out, without joining it: the last
 *                 thread to end ends the process
 *   leave         after the batches one more thread spins until the
 *                 process ends: main returns once that thread has had
 *                 LEAVE_MS of CPU, so the trace finds it still running
 *   spawn         first runs a copy of itself (fork and exec, SCALE and
 *                 one batch), then goes on as "return"; exits 1 unless
 *                 the copy exited 0
 *
 * Prints nothing. Exits 0; 1 when a call failed, 2 for bad arguments.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define WORKERS 4
#define BUSY_WORKER 2
#define MAIN_SHARES 3
#define BUSY_SHARES 6
#define OTHER_SHARES 2
#define LEAVE_MS 20

static long long g_shareNs;
static int g_pthreadExit;
static _Atomic uint64_t g_sink; // where results go, so the loops stay
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_allOut = PTHREAD_COND_INITIALIZER;
static int g_running; // workers of this batch not yet counted out

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "splitfixture: %s\n", what);
        exit(1);
    }
}

// xorshift64: each round depends on the last, and no closed form exists
// for the compiler to put in the loop's place.
static uint64_t spin(uint64_t rounds, uint64_t x)
{
    for (uint64_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

static long long ownCpuNs(void)
{
    struct timespec ts;
    check(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0, "the CPU clock cannot be read");
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Spins until the calling thread has had `shares` more of CPU time, in
// steps of some tens of microseconds.
static void work(long long shares, uint64_t x)
{
    long long until = ownCpuNs() + shares * g_shareNs;
    while (ownCpuNs() < until)
        x = spin(20000, x);
    atomic_store_explicit(&g_sink, x, memory_order_relaxed);
}

static void *worker(void *arg)
{
    intptr_t k = (intptr_t)arg;
    work(k == BUSY_WORKER ? BUSY_SHARES : OTHER_SHARES, (uint64_t)k + 1);
    pthread_mutex_lock(&g_mutex);
    if (--g_running == 0)
        pthread_cond_signal(&g_allOut);
    pthread_mutex_unlock(&g_mutex);
    if (g_pthreadExit)
        pthread_exit(NULL);
    return NULL;
}

// Spins until the process ends; the store keeps the loop.
static void *spinner(void *arg)
{
    (void)arg;
    uint64_t x = 1;
    for (;;) {
        x = spin(1000, x);
        atomic_store_explicit(&g_sink, x, memory_order_relaxed);
    }
    return NULL;
}

static void startBatch(pthread_t threads[WORKERS])
{
    work(MAIN_SHARES, 7);
    g_running = WORKERS; // no worker runs yet
    for (intptr_t k = 0; k < WORKERS; ++k)
        check(pthread_create(&threads[k], NULL, worker, (void *)k) == 0, "a start failed");
}

static void awaitBatch(int timed)
{
    check(pthread_mutex_lock(&g_mutex) == 0, "a lock failed");
    while (g_running > 0) {
        if (timed) {
            struct timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += 60;
            int rc = pthread_cond_timedwait(&g_allOut, &g_mutex, &deadline);
            check(rc == 0 || rc == ETIMEDOUT, "a timed wait failed");
        } else {
            check(pthread_cond_wait(&g_allOut, &g_mutex) == 0, "a wait failed");
        }
    }
    pthread_mutex_unlock(&g_mutex);
}

static long long cpuMs(pthread_t t)
{
    clockid_t clock;
    struct timespec ts;
    check(pthread_getcpuclockid(t, &clock) == 0 && clock_gettime(clock, &ts) == 0,
          "a thread's CPU clock cannot be read");
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Leaves a thread spinning, and returns once it has had LEAVE_MS of CPU.
static void leaveOneRunning(void)
{
    pthread_t t;
    check(pthread_create(&t, NULL, spinner, NULL) == 0, "the spinner's start failed");
    struct timespec pause = {0, 1000000};
    while (cpuMs(t) < LEAVE_MS)
        nanosleep(&pause, NULL);
}

static void runCopy(const char *scale)
{
    pid_t pid = fork();
    check(pid >= 0, "fork failed");
    if (pid == 0) {
        execl("/proc/self/exe", "splitfixture", scale, "1", (char *)NULL);
        _exit(127);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        check(errno == EINTR, "waitpid failed");
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the copy failed");
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4)
        return 2;
    long scale = atol(argv[1]);
    int batches = argc > 2 ? atoi(argv[2]) : 1;
    const char *ending = argc > 3 ? argv[3] : "return";
    if (scale < 0 || scale > 1000 || batches < 1 || batches > 10000)
        return 2;
    g_shareNs = scale * 1000000LL;
    if (strcmp(ending, "spawn") == 0)
        runCopy(argv[1]);
    else if (strcmp(ending, "pthread_exit") == 0)
        g_pthreadExit = 1;
    else if (strcmp(ending, "return") != 0 && strcmp(ending, "main_exit") != 0 &&
             strcmp(ending, "leave") != 0)
        return 2;

    pthread_t threads[WORKERS];
    for (int b = 0; b < batches; ++b) {
        startBatch(threads);
        awaitBatch(b % 2);
        if (b == batches - 1 && strcmp(ending, "main_exit") == 0)
            pthread_exit(NULL);
        for (int k = 0; k < WORKERS; ++k)
            check(pthread_join(threads[k], NULL) == 0, "a join failed");
    }
    if (strcmp(ending, "leave") == 0)
        leaveOneRunning();
    return 0;
}
