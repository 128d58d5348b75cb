/*
 * lockfixture: a program with a known pattern of thread starts and mutex
 * acquisitions, for the trace tests.
 *
 *   lockfixture N K [return | exit | _exit]
 *
 * The main thread takes the mutex, starts N workers and waits until every
 * one of them sleeps in its first lock call, then holds on for HOLD_MS more
 * before it lets go; each worker takes the mutex K times in all. One more
 * start is made to fail in the C library itself (a stack larger than the
 * address space). After the joins the main thread takes the mutex once by
 * trylock (and is refused a second trylock while it holds it), once by
 * timedlock, a recursive mutex twice, and an error-checking one once (its
 * second lock must give EDEADLK).
 *
 * So a trace must read: thread_starts = N, lock_acquisitions = N*K + 6,
 * N <= contended <= N*K, lock_wait_ns >= N * HOLD_MS ms.
 *
 * Ends by returning 0 from main, by exit(3) or by _exit(4); 1 when a call
 * did not give what POSIX says, 2 for bad arguments.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define HOLD_MS 20
#define MAX_WORKERS 64

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_k;
static atomic_int g_tids[MAX_WORKERS];

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "lockfixture: %s\n", what);
        exit(1);
    }
}

static void *worker(void *arg)
{
    atomic_int *tid = arg;
    atomic_store(tid, (int)syscall(SYS_gettid));
    // From here on the only call that can sleep is the lock.
    for (int i = 0; i < g_k; ++i) {
        check(pthread_mutex_lock(&g_mutex) == 0, "a worker's lock failed");
        pthread_mutex_unlock(&g_mutex);
    }
    return NULL;
}

static void pause_ms(long ms)
{
    struct timespec d = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&d, &d) == -1 && errno == EINTR) {
    }
}

// True when the thread sleeps in the kernel ("S" in its stat line).
static int sleeping(int tid)
{
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    const char *end = strrchr(buf, ')'); // the name may hold anything
    return end && end[1] == ' ' && end[2] == 'S';
}

// Waits until the worker has published its id and then sleeps, which
// after that point can only be in the lock: its try found the mutex taken.
static void waitUntilBlocked(atomic_int *tid)
{
    for (int tries = 0; tries < 10000; ++tries) {
        int t = atomic_load(tid);
        if (t != 0 && sleeping(t))
            return;
        pause_ms(1);
    }
    check(0, "a worker never blocked on the mutex");
}

static void failOneStart(void)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    check(pthread_attr_setstacksize(&attr, (size_t)1 << 62) == 0, "setstacksize refused");
    pthread_t t;
    check(pthread_create(&t, &attr, worker, &g_tids[0]) != 0, "a huge stack was granted");
    pthread_attr_destroy(&attr);
}

static void lockTheOtherWays(void)
{
    check(pthread_mutex_trylock(&g_mutex) == 0, "trylock of a free mutex failed");
    check(pthread_mutex_trylock(&g_mutex) == EBUSY, "trylock of a held mutex did not give EBUSY");
    pthread_mutex_unlock(&g_mutex);

    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    check(pthread_mutex_timedlock(&g_mutex, &deadline) == 0, "timedlock of a free mutex failed");
    pthread_mutex_unlock(&g_mutex);

    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t recursive;
    pthread_mutex_init(&recursive, &attr);
    check(pthread_mutex_lock(&recursive) == 0, "recursive lock failed");
    check(pthread_mutex_lock(&recursive) == 0, "recursive relock failed");
    pthread_mutex_unlock(&recursive);
    pthread_mutex_unlock(&recursive);
    pthread_mutex_destroy(&recursive);

    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_t checking;
    pthread_mutex_init(&checking, &attr);
    check(pthread_mutex_lock(&checking) == 0, "error-checking lock failed");
    check(pthread_mutex_lock(&checking) == EDEADLK, "error-checking relock did not give EDEADLK");
    pthread_mutex_unlock(&checking);
    pthread_mutex_destroy(&checking);
    pthread_mutexattr_destroy(&attr);
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int n = atoi(argv[1]);
    g_k = atoi(argv[2]);
    const char *ending = argc > 3 ? argv[3] : "return";
    if (n < 1 || n > MAX_WORKERS || g_k < 1)
        return 2;

    failOneStart();
    check(pthread_mutex_lock(&g_mutex) == 0, "the first lock failed");
    pthread_t threads[MAX_WORKERS];
    for (int i = 0; i < n; ++i)
        check(pthread_create(&threads[i], NULL, worker, &g_tids[i]) == 0, "a start failed");
    for (int i = 0; i < n; ++i)
        waitUntilBlocked(&g_tids[i]);
    pause_ms(HOLD_MS);
    pthread_mutex_unlock(&g_mutex);
    for (int i = 0; i < n; ++i)
        pthread_join(threads[i], NULL);

    lockTheOtherWays();

    if (strcmp(ending, "exit") == 0)
        exit(3);
    if (strcmp(ending, "_exit") == 0)
        _exit(4);
    return 0;
}
