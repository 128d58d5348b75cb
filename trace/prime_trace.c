/*
 * prime-trace: an LD_PRELOAD interposer that counts a program's POSIX
 * thread starts and mutex acquisitions, and how long the acquisitions that
 * found their mutex taken waited for it.
 *
 *   PRIME_TRACE_OUT=F    at exit, F gets exactly one line
 *     thread_starts=S lock_acquisitions=A contended=C lock_wait_ns=W
 *
 * S counts the pthread_create calls that started a thread. An acquisition
 * is a pthread_mutex_lock, _trylock or _timedlock that took its mutex; it
 * is contended when a lock call found the mutex taken and had to wait, and
 * W sums those waits (CLOCK_MONOTONIC). A process that ends by _exit or a
 * signal writes nothing.
 *
 * Built with TRACE_THREADSPY it is the tests' threadspy, which can also make
 * chosen thread starts fail and reports each mutex on its own:
 *
 *   THREADSPY_FAIL=k     the k-th pthread_create (from 1) fails with EAGAIN
 *   THREADSPY_FAIL=k+    the k-th and every later one fails
 *   THREADSPY_REPORT=F   at exit, F gets "starts S" (every call, failed ones
 *                        too), "failed X" (those failed here) and one line
 *                        "mutex C" per mutex acquired, most acquired first
 *
 * The Linux stand-in for the Windows calls starts its threads with
 * pthread_create and locks with pthread_mutex_lock, so this covers the
 * -winapi programs too, the stand-in's own bookkeeping lock included.
 *
 * Nothing here takes a lock: the counts are atomics.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
typedef int (*lock_fn)(pthread_mutex_t *);
typedef int (*timedlock_fn)(pthread_mutex_t *, const struct timespec *);

static atomic_llong g_starts;
static atomic_llong g_acquisitions;
static atomic_llong g_contended;
static atomic_llong g_waitNs;

static void add(atomic_llong *counter, long long n)
{
    atomic_fetch_add_explicit(counter, n, memory_order_relaxed);
}

/* ---- The real functions ---- */

// Looked up on first use rather than only in our constructor: another
// library's constructor may start a thread or lock before ours has run.
static _Atomic(create_fn) g_create;
static _Atomic(lock_fn) g_lock;
static _Atomic(lock_fn) g_trylock;
static _Atomic(timedlock_fn) g_timedlock; // stored last: set means all are

// Set while this thread looks them up: should the lookup itself lock a
// mutex, that lock goes straight to the C library's own entry point.
static __thread int t_resolving __attribute__((tls_model("initial-exec")));
extern int __pthread_mutex_lock(pthread_mutex_t *) __attribute__((weak));
extern int __pthread_mutex_trylock(pthread_mutex_t *) __attribute__((weak));

static void resolve(void)
{
    if (atomic_load_explicit(&g_timedlock, memory_order_acquire))
        return;
    t_resolving = 1;
    atomic_store(&g_create, (create_fn)dlsym(RTLD_NEXT, "pthread_create"));
    atomic_store(&g_lock, (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    atomic_store(&g_trylock, (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    atomic_store_explicit(&g_timedlock,
                          (timedlock_fn)dlsym(RTLD_NEXT, "pthread_mutex_timedlock"),
                          memory_order_release);
    t_resolving = 0;
}

/* ---- The tests' fault injection and per-mutex counts ---- */

#ifdef TRACE_THREADSPY
static atomic_long g_tries;
static atomic_long g_failed;

#define SLOTS 256
static _Atomic(void *) g_mutexAddr[SLOTS];
static atomic_long g_mutexCount[SLOTS];

static void countMutex(void *m)
{
    unsigned long h = ((unsigned long)m >> 4) % SLOTS;
    for (int i = 0; i < SLOTS; ++i, h = (h + 1) % SLOTS) {
        void *cur = atomic_load(&g_mutexAddr[h]);
        if (cur == m) {
            atomic_fetch_add(&g_mutexCount[h], 1);
            return;
        }
        if (cur == NULL) {
            void *expected = NULL;
            if (atomic_compare_exchange_strong(&g_mutexAddr[h], &expected, m) ||
                expected == m) {
                atomic_fetch_add(&g_mutexCount[h], 1);
                return;
            }
        }
    }
}

static int shouldFail(long n)
{
    const char *failing = getenv("THREADSPY_FAIL");
    if (!failing || !*failing)
        return 0;
    char *end;
    long k = strtol(failing, &end, 10);
    if (k <= 0)
        return 0;
    return *end == '+' ? n >= k : n == k;
}

static int byCountDesc(const void *a, const void *b)
{
    long x = *(const long *)a, y = *(const long *)b;
    return (x < y) - (x > y);
}

static void writeSpyReport(void)
{
    const char *path = getenv("THREADSPY_REPORT");
    if (!path || !*path)
        return;
    FILE *f = fopen(path, "w");
    if (!f)
        return;
    long counts[SLOTS];
    int n = 0;
    for (int i = 0; i < SLOTS; ++i)
        if (atomic_load(&g_mutexAddr[i]))
            counts[n++] = atomic_load(&g_mutexCount[i]);
    qsort(counts, (size_t)n, sizeof counts[0], byCountDesc);
    fprintf(f, "starts %ld\nfailed %ld\n", atomic_load(&g_tries), atomic_load(&g_failed));
    for (int i = 0; i < n; ++i)
        fprintf(f, "mutex %ld\n", counts[i]);
    fclose(f);
}
#endif

/* ---- The interposed calls ---- */

int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                   void *(*start)(void *), void *arg)
{
    resolve();
#ifdef TRACE_THREADSPY
    long n = atomic_fetch_add(&g_tries, 1) + 1;
    if (shouldFail(n)) {
        atomic_fetch_add(&g_failed, 1);
        return EAGAIN;
    }
#endif
    int rc = atomic_load_explicit(&g_create, memory_order_relaxed)(thread, attr, start, arg);
    if (rc == 0)
        add(&g_starts, 1);
    return rc;
}

static long long nowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A robust mutex whose owner died is taken all the same.
static int took(int rc)
{
    return rc == 0 || rc == EOWNERDEAD;
}

// waitedSince is when a contended lock began to wait, or -1.
static void acquired(pthread_mutex_t *m, long long waitedSince)
{
    if (waitedSince >= 0) {
        add(&g_waitNs, nowNs() - waitedSince);
        add(&g_contended, 1);
    }
    add(&g_acquisitions, 1);
#ifdef TRACE_THREADSPY
    countMutex(m);
#else
    (void)m;
#endif
}

// A lock call tries first, which tells a free mutex from a taken one; only
// then does it wait in the real call, timed. Results pass through as they
// are: on an error-checking mutex its holder gets EBUSY here and then the
// real call's EDEADLK, which counts nothing.
static int lockCounted(pthread_mutex_t *m, const struct timespec *deadline)
{
    resolve();
    int rc = atomic_load_explicit(&g_trylock, memory_order_relaxed)(m);
    if (took(rc)) {
        acquired(m, -1);
        return rc;
    }
    long long since = rc == EBUSY ? nowNs() : -1;
    rc = deadline ? atomic_load_explicit(&g_timedlock, memory_order_relaxed)(m, deadline)
                  : atomic_load_explicit(&g_lock, memory_order_relaxed)(m);
    if (took(rc))
        acquired(m, since);
    return rc;
}

int pthread_mutex_lock(pthread_mutex_t *m)
{
    if (t_resolving && __pthread_mutex_lock)
        return __pthread_mutex_lock(m);
    return lockCounted(m, NULL);
}

int pthread_mutex_timedlock(pthread_mutex_t *m, const struct timespec *deadline)
{
    return lockCounted(m, deadline);
}

int pthread_mutex_trylock(pthread_mutex_t *m)
{
    if (t_resolving && __pthread_mutex_trylock)
        return __pthread_mutex_trylock(m);
    resolve();
    int rc = atomic_load_explicit(&g_trylock, memory_order_relaxed)(m);
    if (took(rc))
        acquired(m, -1);
    return rc;
}

/* ---- The report at exit ---- */

static pid_t g_pid;

__attribute__((constructor)) static void begin(void)
{
    g_pid = getpid();
    resolve();
}

// Without stdio, so that nothing here depends on the state the program
// left its streams in.
static void writeTrace(void)
{
    const char *path = getenv("PRIME_TRACE_OUT");
    if (!path || !*path)
        return;
    char line[160];
    int n = snprintf(line, sizeof line,
                     "thread_starts=%lld lock_acquisitions=%lld contended=%lld lock_wait_ns=%lld\n",
                     atomic_load(&g_starts), atomic_load(&g_acquisitions),
                     atomic_load(&g_contended), atomic_load(&g_waitNs));
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line, (size_t)n); // short or failed: the reader sees it
    (void)written;
    close(fd);
}

__attribute__((destructor)) static void end(void)
{
    // A child forked without exec inherits these counts: only the process
    // that was traced reports them.
    if (getpid() != g_pid)
        return;
    writeTrace();
#ifdef TRACE_THREADSPY
    writeSpyReport();
#endif
}
