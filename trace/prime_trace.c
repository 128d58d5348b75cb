/*
 * prime-trace: an LD_PRELOAD interposer that tells why a threaded program
 * scales or not: how much CPU its main thread and each of its POSIX threads
 * used, and how its mutexes were waited for and held, each apart.
 *
 *   PRIME_TRACE_OUT=F    at exit, F gets these lines and nothing else:
 *     thread_starts=S lock_acquisitions=A contended=C lock_wait_ns=W
 *     main_cpu_ns=M lock_hold_ns=H threads_not_ended=K lock_hold_writing_ns=X main_alone_cpu_ns=Y
 *     lock index=L acquisitions=A contended=C wait_ns=W hold_ns=H
 *          hold_writing_ns=X name=NAME              (one per mutex, one line)
 *     thread index=I slot=P cpu_ns=T ended=E        (one per started thread)
 *
 * Every "%p" in F is replaced by the process id, so that a program that
 * starts others (fork and exec) leaves one file per process; without "%p"
 * each process writes F itself, the last one to end winning.
 *
 * S counts the pthread_create calls that started a thread. An acquisition
 * is a pthread_mutex_lock, _trylock or _timedlock that took its mutex; it
 * is contended when a lock call found the mutex taken and had to wait, and
 * W sums those waits. H sums the time each mutex was held, from the call
 * that took it to the unlock; a recursive mutex counts from its first lock
 * to its last unlock, and a pthread_cond_wait, _timedwait or _clockwait
 * stops the clock while the mutex is given up. Holds still open at exit,
 * holds past 16 at once in one thread (HELD_MAX) and a mutex unlocked by
 * another thread than the one that locked it are not timed. W and H are
 * nanoseconds, timed with the time-stamp counter where it runs at a
 * constant rate (else with CLOCK_MONOTONIC); the clock is read once as a
 * mutex is taken and once before it is let go, which is most of what the
 * trace costs a program that locks very often (see docs/trace.md).
 *
 * X is the part of H its holders spent writing output: blocked in write or
 * writev, or in a stream call of the C library that handed its buffer to
 * the kernel (below), counted for every mutex the writer held.
 *
 * The lock lines give the same figures for each mutex (known by its
 * address) apart, in the order of their first acquisition, L from 0, for
 * the first LOCKS_MAX of them. NAME is the function that called the lock
 * call that first took it, by its dynamic symbol or the full symbol table
 * of its file, as the binary spells it; "lock L+1" where neither has it.
 *
 * M is the CPU time (CLOCK_THREAD_CPUTIME_ID) of the program's main
 * thread, from the start of the process to the exit or to its own
 * pthread_exit, in nanoseconds; -1 when it could not be read.
 *
 * One "thread" line follows for each of the first 4096 threads started
 * (KEPT_THREADS), in the order of their pthread_create calls; I counts
 * them from 0. Later threads count in S only, so S greater than the number
 * of lines says that lines were dropped. P is the thread's worker
 * position: the lowest number from 0 to 63 (SLOTS) that no running traced
 * thread held when its pthread_create was called, given up at its end, or
 * -1 when all were taken; so a program that starts and joins 8 workers per
 * step gets 0..7 in every step, and a runner can sum by position. T is the thread's CPU time in nanoseconds, read by the thread
 * itself as it ended (returned from its start routine, pthread_exit or
 * cancellation), with E=1. A thread still running at exit has E=0 and T
 * read from outside, or -1 when it could not be read; K counts those
 * lines.
 *
 * A process that ends by _exit or a signal writes nothing, nor does a child
 * forked without exec (it would repeat its parent's counts).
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
 * Nothing here takes a lock or allocates on the way of a lock call: each
 * thread adds to counts of its own (thread-locals and per-thread records
 * in a static table), starts and worker positions are atomics, and mutexes
 * find their entries in a static table. Names are looked up at exit.
 */
#define _GNU_SOURCE
// This file defines printf and its kin: the checked inline versions a
// fortified build's headers would put in their place must stay out.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#define THREAD_LOCAL __thread __attribute__((tls_model("initial-exec")))

#define KEPT_THREADS 4096 // threads with a line of their own
#define SLOTS 64          // worker positions: the bits of one word
#define HELD_MAX 16       // mutexes one thread can hold at once and be timed
#define LOCKS_MAX 256     // mutexes counted apart
#define LOCK_PROBES 32    // entries tried for one mutex
#define LOCKS_OWN 8       // of those, counted in per-thread blocks

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
typedef int (*lock_fn)(pthread_mutex_t *);
typedef int (*timedlock_fn)(pthread_mutex_t *, const struct timespec *);
typedef int (*condwait_fn)(pthread_cond_t *, pthread_mutex_t *);
typedef int (*condtimedwait_fn)(pthread_cond_t *, pthread_mutex_t *, const struct timespec *);
typedef int (*condclockwait_fn)(pthread_cond_t *, pthread_mutex_t *, clockid_t,
                                const struct timespec *);

static long long nowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* ---- The clock of waits and holds ---- */

// Two readings per hold are most of what the trace costs a lock-heavy
// program. Where the time-stamp counter runs at one rate whatever the CPU
// does (the invariant TSC bit of CPUID), holds and waits are timed in its
// ticks, which cost about half a clock_gettime, and turned into
// nanoseconds at exit by the ticks and CLOCK_MONOTONIC nanoseconds that
// passed over the whole run. Elsewhere a tick is a nanosecond.
static atomic_int g_tscTicks;
static atomic_llong g_firstTick;
static atomic_llong g_firstNs;

static void startTicks(void)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(0x80000007, &a, &b, &c, &d) && (d & (1u << 8))) {
        atomic_store_explicit(&g_tscTicks, 1, memory_order_relaxed);
        atomic_store_explicit(&g_firstNs, nowNs(), memory_order_relaxed);
        atomic_store_explicit(&g_firstTick, (long long)__rdtsc(), memory_order_relaxed);
    }
#endif
}

static inline long long ticks(void)
{
#if defined(__x86_64__) || defined(__i386__)
    if (atomic_load_explicit(&g_tscTicks, memory_order_relaxed))
        return (long long)__rdtsc();
#endif
    return nowNs();
}

static long long ticksToNs(long long n)
{
    if (!atomic_load_explicit(&g_tscTicks, memory_order_relaxed))
        return n;
    long long lastNs = nowNs(), lastTick = ticks();
    double tickSpan = (double)(lastTick - atomic_load_explicit(&g_firstTick, memory_order_relaxed));
    double nsSpan = (double)(lastNs - atomic_load_explicit(&g_firstNs, memory_order_relaxed));
    return tickSpan > 0 ? (long long)((double)n * nsSpan / tickSpan) : -1;
}

static long long ownCpuNs(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return -1;
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* ---- Counts ---- */

// The counts of lock calls: of all mutexes together, or of one.
struct Tally {
    atomic_llong acquisitions;
    atomic_llong contended;
    atomic_llong waitTicks;
    atomic_llong holdTicks;
    atomic_llong writingTicks; // of the holds, blocked in an output call
};

// Each thread adds to a block of its own that only it writes, so a lock
// call costs no shared cache line beyond the mutex's; the report sums the
// blocks. Threads without one (started past KEPT_THREADS, or before this
// library was set up) share g_shared by atomic additions. locks[k] counts
// the (k+1)-th mutex taken in the process, for the first LOCKS_OWN of them.
struct Counts {
    struct Tally all;
    struct Tally locks[LOCKS_OWN];
};

static struct Counts g_shared;
static struct Counts g_mainCounts __attribute__((aligned(128)));
static THREAD_LOCAL struct Counts *t_counts;
static atomic_llong g_starts;

static void add(atomic_llong *counter, long long n, int own)
{
    if (own) // a plain load and store: no other thread writes it
        atomic_store_explicit(counter, atomic_load_explicit(counter, memory_order_relaxed) + n,
                              memory_order_relaxed);
    else
        atomic_fetch_add_explicit(counter, n, memory_order_relaxed);
}

/* ---- Mutexes apart ---- */

// A mutex is known by its address, entered in this table by the lock call
// that first takes it (under the mutex, so by one thread at a time), with
// the return address of that call, which names it at exit. Locks past
// LOCKS_OWN in order of first use, and threads without a block of their
// own, count in the entry's shared tally; a mutex that finds no free entry
// within LOCK_PROBES counts in the totals only.
struct Lock {
    _Atomic(pthread_mutex_t *) m;
    atomic_int order;       // 1, 2, ... by first acquisition; 0 until set
    _Atomic(void *) caller; // return address of the call that first took it
    struct Tally shared;
} __attribute__((aligned(128)));

static struct Lock g_locks[LOCKS_MAX];
static atomic_int g_lockCount;

static int lockEntry(pthread_mutex_t *m, void *caller)
{
    unsigned h = (unsigned)(((uintptr_t)m >> 3) * 0x9E3779B97F4A7C15ULL >> 32) % LOCKS_MAX;
    for (int i = 0; i < LOCK_PROBES; ++i, h = (h + 1) % LOCKS_MAX) {
        pthread_mutex_t *cur = atomic_load_explicit(&g_locks[h].m, memory_order_acquire);
        if (cur == m)
            return (int)h;
        if (cur == NULL) {
            if (atomic_compare_exchange_strong(&g_locks[h].m, &cur, m)) {
                atomic_store_explicit(&g_locks[h].caller, caller, memory_order_relaxed);
                atomic_store_explicit(&g_locks[h].order, atomic_fetch_add(&g_lockCount, 1) + 1,
                                      memory_order_release);
                return (int)h;
            }
            if (cur == m)
                return (int)h;
        }
    }
    return -1;
}

// This thread's tally of lock entry h.
static struct Tally *lockTally(int h, int *own)
{
    struct Counts *c = t_counts;
    int k = atomic_load_explicit(&g_locks[h].order, memory_order_relaxed) - 1;
    *own = c != NULL && k >= 0 && k < LOCKS_OWN;
    return *own ? &c->locks[k] : &g_locks[h].shared;
}

/* ---- Started threads ---- */

enum { REC_PENDING = 1, REC_RUNNING, REC_ENDED, REC_FAILED };

// One per pthread_create call, in call order. The starter fills in start,
// arg and slot before the real call; the thread itself writes tid, its
// counts and, at its end, cpuNs. Aligned so that no two threads' counts
// share a cache line (nor its prefetched neighbour).
struct Rec {
    struct Counts counts;
    void *(*start)(void *);
    void *arg;
    atomic_llong cpuNs;
    atomic_int state;
    atomic_int tid;
    int slot;
} __attribute__((aligned(128)));

static struct Rec g_recs[KEPT_THREADS];
static atomic_long g_nextRec;
static _Atomic uint64_t g_slotsTaken;

static int takeSlot(void)
{
    uint64_t taken = atomic_load_explicit(&g_slotsTaken, memory_order_relaxed);
    for (;;) {
        if (taken == UINT64_MAX)
            return -1;
        int slot = __builtin_ctzll(~taken);
        if (atomic_compare_exchange_weak_explicit(&g_slotsTaken, &taken, taken | (1ULL << slot),
                                                  memory_order_acq_rel, memory_order_relaxed))
            return slot;
    }
}

static void freeSlot(int slot)
{
    if (slot >= 0)
        atomic_fetch_and_explicit(&g_slotsTaken, ~(1ULL << slot), memory_order_release);
}

// A thread-specific value's destructor runs in the thread as it ends,
// whether it returned or called pthread_exit, which skips any code after
// the start routine's call.
static pthread_key_t g_endKey;
static int g_haveEndKey;
static pthread_once_t g_endKeyOnce = PTHREAD_ONCE_INIT;
static char g_mainMark; // the main thread's value for g_endKey
static atomic_llong g_mainCpuNs = -1; // set when the main thread ends first
static int g_mainTid;

static long long mainCpuNs(void);

// The main thread's CPU time while no other thread was alive: the
// stretches from the process's start to the first thread start, from each
// time the last running thread ended to the next start, and from the last
// end to the exit. Its work there is serial; beside its workers it is not.
// A thread is alive from its pthread_create call to its end. The count
// changes only as threads start and end, rarely: a spin lock (yielding,
// for a program pinned to one CPU) keeps each change and its clock reading
// together.
static atomic_flag g_aloneLock = ATOMIC_FLAG_INIT;
static int g_alive;                  // started threads not yet ended
static long long g_aloneNs;          // the stretches closed so far
static long long g_aloneSince;       // the main thread's CPU at the open stretch's start
static atomic_int g_aloneUnknown;    // a reading failed, or a thread went uncounted

static void aliveChanges(int delta)
{
    while (atomic_flag_test_and_set_explicit(&g_aloneLock, memory_order_acquire))
        sched_yield();
    int before = g_alive;
    g_alive += delta;
    if ((before == 0) != (g_alive == 0)) {
        long long now = mainCpuNs();
        if (now < 0)
            atomic_store(&g_aloneUnknown, 1);
        else if (g_alive == 0)
            g_aloneSince = now;  // alone again
        else if (now >= g_aloneSince)
            g_aloneNs += now - g_aloneSince;
    }
    atomic_flag_clear_explicit(&g_aloneLock, memory_order_release);
}

// At exit: the stretches, the open one up to now; -1 when unknown.
static long long mainAloneNs(void)
{
    while (atomic_flag_test_and_set_explicit(&g_aloneLock, memory_order_acquire))
        sched_yield();
    long long ns = g_aloneNs;
    if (g_alive == 0) {
        long long now = mainCpuNs();
        ns = now < 0 ? -1 : ns + (now > g_aloneSince ? now - g_aloneSince : 0);
    }
    if (atomic_load(&g_aloneUnknown))
        ns = -1;
    atomic_flag_clear_explicit(&g_aloneLock, memory_order_release);
    return ns;
}

static void threadEnds(void *value)
{
    long long cpu = ownCpuNs();
    if (value == &g_mainMark) {
        atomic_store(&g_mainCpuNs, cpu);
        return;
    }
    struct Rec *r = value;
    atomic_store_explicit(&r->cpuNs, cpu, memory_order_relaxed);
    freeSlot(r->slot);
    atomic_store_explicit(&r->state, REC_ENDED, memory_order_release);
    aliveChanges(-1);
}

static void makeEndKey(void)
{
    g_haveEndKey = pthread_key_create(&g_endKey, threadEnds) == 0;
}

static void *startTraced(void *p)
{
    struct Rec *r = p;
    atomic_store_explicit(&r->tid, (int)syscall(SYS_gettid), memory_order_relaxed);
    t_counts = &r->counts;
    if (g_haveEndKey && pthread_setspecific(g_endKey, r) == 0)
        return r->start(r->arg);
    void *result = r->start(r->arg); // no key: a pthread_exit goes unseen
    threadEnds(r);
    return result;
}

/* ---- The real functions ---- */

// Looked up on first use rather than only in our constructor: another
// library's constructor may start a thread or lock before ours has run.
static _Atomic(create_fn) g_create;
static _Atomic(lock_fn) g_lock;
static _Atomic(lock_fn) g_trylock;
static _Atomic(lock_fn) g_unlock;
static _Atomic(condwait_fn) g_condwait;
static _Atomic(condtimedwait_fn) g_condtimedwait;
static _Atomic(condclockwait_fn) g_condclockwait;
static _Atomic(timedlock_fn) g_timedlock; // stored last: set means all are

// The output calls, by their index below.
enum {
    OUT_WRITE, OUT_WRITEV, OUT_VFPRINTF, OUT_VFPRINTF_CHK, OUT_FPUTS, OUT_PUTS,
    OUT_FPUTC, OUT_PUTC, OUT_FWRITE, OUT_FFLUSH, OUT_OVERFLOW, OUT_CALLS
};
static const char *const OUT_NAMES[OUT_CALLS] = {
    "write", "writev", "vfprintf", "__vfprintf_chk", "fputs", "puts",
    "fputc", "putc", "fwrite", "fflush", "__overflow"};
static _Atomic(void *) g_out[OUT_CALLS];

// Set while this thread looks them up: should the lookup itself lock a
// mutex, that lock goes straight to the C library's own entry point.
static THREAD_LOCAL int t_resolving;
extern int __pthread_mutex_lock(pthread_mutex_t *) __attribute__((weak));
extern int __pthread_mutex_trylock(pthread_mutex_t *) __attribute__((weak));
extern int __pthread_mutex_unlock(pthread_mutex_t *) __attribute__((weak));

// The condition calls exist in two versions; a plain lookup could hand back
// the old one, which does not match the condition type programs use now.
static void *condCall(const char *name)
{
#if defined(__x86_64__)
    void *f = dlvsym(RTLD_NEXT, name, "GLIBC_2.3.2");
    if (f)
        return f;
#endif
    return dlsym(RTLD_NEXT, name);
}

static void resolve(void)
{
    if (atomic_load_explicit(&g_timedlock, memory_order_acquire))
        return;
    t_resolving = 1;
    startTicks(); // before the first lock call can read the ticks
    atomic_store(&g_create, (create_fn)dlsym(RTLD_NEXT, "pthread_create"));
    atomic_store(&g_lock, (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    atomic_store(&g_trylock, (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    atomic_store(&g_unlock, (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_unlock"));
    atomic_store(&g_condwait, (condwait_fn)condCall("pthread_cond_wait"));
    atomic_store(&g_condtimedwait, (condtimedwait_fn)condCall("pthread_cond_timedwait"));
    atomic_store(&g_condclockwait, (condclockwait_fn)dlsym(RTLD_NEXT, "pthread_cond_clockwait"));
    for (int k = 0; k < OUT_CALLS; ++k)
        atomic_store(&g_out[k], dlsym(RTLD_NEXT, OUT_NAMES[k]));
    atomic_store_explicit(&g_timedlock,
                          (timedlock_fn)dlsym(RTLD_NEXT, "pthread_mutex_timedlock"),
                          memory_order_release);
    t_resolving = 0;
}

#define REAL(f) atomic_load_explicit(&(f), memory_order_relaxed)

// The real output call k, once looked up; null only while this thread looks
// them up.
static void *realOut(int k)
{
    if (t_resolving)
        return NULL;
    resolve();
    return atomic_load_explicit(&g_out[k], memory_order_relaxed);
}

/* ---- The tests' fault injection and per-mutex counts ---- */

#ifdef TRACE_THREADSPY
static atomic_long g_tries;
static atomic_long g_failed;

#define SPY_MUTEXES 256
static _Atomic(void *) g_mutexAddr[SPY_MUTEXES];
static atomic_long g_mutexCount[SPY_MUTEXES];

static void countMutex(void *m)
{
    unsigned long h = ((unsigned long)m >> 4) % SPY_MUTEXES;
    for (int i = 0; i < SPY_MUTEXES; ++i, h = (h + 1) % SPY_MUTEXES) {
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
    long counts[SPY_MUTEXES];
    int n = 0;
    for (int i = 0; i < SPY_MUTEXES; ++i)
        if (atomic_load(&g_mutexAddr[i]))
            counts[n++] = atomic_load(&g_mutexCount[i]);
    qsort(counts, (size_t)n, sizeof counts[0], byCountDesc);
    fprintf(f, "starts %ld\nfailed %ld\n", atomic_load(&g_tries), atomic_load(&g_failed));
    for (int i = 0; i < n; ++i)
        fprintf(f, "mutex %ld\n", counts[i]);
    fclose(f);
}
#endif

/* ---- Thread starts ---- */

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
    create_fn create = REAL(g_create);
    pthread_once(&g_endKeyOnce, makeEndKey);
    long i = atomic_fetch_add_explicit(&g_nextRec, 1, memory_order_relaxed);
    if (i >= KEPT_THREADS) {
        int rc = create(thread, attr, start, arg);
        if (rc == 0) {
            add(&g_starts, 1, 0);
            atomic_store(&g_aloneUnknown, 1); // its end goes unseen
        }
        return rc;
    }
    // The position is taken here, not in the new thread, so that the k-th
    // worker of a step gets the same one however the threads get scheduled.
    struct Rec *r = &g_recs[i];
    r->start = start;
    r->arg = arg;
    r->slot = takeSlot();
    atomic_store_explicit(&r->state, REC_PENDING, memory_order_release);
    aliveChanges(1);
    int rc = create(thread, attr, startTraced, r);
    if (rc == 0) {
        int pending = REC_PENDING; // unless the thread has already ended
        atomic_compare_exchange_strong(&r->state, &pending, REC_RUNNING);
        add(&g_starts, 1, 0);
    } else {
        freeSlot(r->slot);
        atomic_store_explicit(&r->state, REC_FAILED, memory_order_release);
        aliveChanges(-1);
    }
    return rc;
}

/* ---- Mutexes ---- */

// The mutexes this thread holds, with when each was taken. A short stack:
// threads seldom hold more than one or two at once.
struct Held {
    pthread_mutex_t *m;
    long long since;
    long depth; // times taken: recursive mutexes
    int lock;   // its entry in g_locks, or -1
};
static THREAD_LOCAL struct Held t_held[HELD_MAX];
static THREAD_LOCAL int t_heldCount;

static int findHeld(pthread_mutex_t *m)
{
    for (int i = t_heldCount - 1; i >= 0; --i)
        if (t_held[i].m == m)
            return i;
    return -1;
}

static struct Counts *myCounts(int *own)
{
    struct Counts *c = t_counts;
    *own = c != NULL;
    return c ? c : &g_shared;
}

// Adds n ticks of hold (or of writing under the hold, when writing) to the
// totals and to the lock of held entry i.
static void addHold(int i, long long n, int writing)
{
    int own;
    struct Counts *c = myCounts(&own);
    add(writing ? &c->all.writingTicks : &c->all.holdTicks, n, own);
    if (t_held[i].lock < 0)
        return;
    struct Tally *t = lockTally(t_held[i].lock, &own);
    add(writing ? &t->writingTicks : &t->holdTicks, n, own);
}

// A robust mutex whose owner died is taken all the same.
static int took(int rc)
{
    return rc == 0 || rc == EOWNERDEAD;
}

// waitedSince is when a contended lock began to wait, or -1; caller is
// the return address of the program's lock call.
static void acquired(pthread_mutex_t *m, long long waitedSince, void *caller)
{
    long long now = ticks();
    int i = findHeld(m);
    int lock = i >= 0 ? t_held[i].lock : lockEntry(m, caller);
    int own;
    struct Counts *c = myCounts(&own);
    struct Tally *tallies[2] = {&c->all, NULL};
    int owns[2] = {own, 0};
    if (lock >= 0)
        tallies[1] = lockTally(lock, &owns[1]);
    for (int k = 0; k < 2 && tallies[k]; ++k) {
        if (waitedSince >= 0) {
            add(&tallies[k]->waitTicks, now - waitedSince, owns[k]);
            add(&tallies[k]->contended, 1, owns[k]);
        }
        add(&tallies[k]->acquisitions, 1, owns[k]);
    }
    if (i >= 0)
        ++t_held[i].depth;
    else if (t_heldCount < HELD_MAX)
        t_held[t_heldCount++] = (struct Held){m, now, 1, lock};
#ifdef TRACE_THREADSPY
    countMutex(m);
#endif
}

// A lock call tries first, which tells a free mutex from a taken one; only
// then does it wait in the real call, timed. Results pass through as they
// are: on an error-checking mutex its holder gets EBUSY here and then the
// real call's EDEADLK, which counts nothing.
static int lockCounted(pthread_mutex_t *m, const struct timespec *deadline, void *caller)
{
    resolve();
    int rc = REAL(g_trylock)(m);
    if (took(rc)) {
        acquired(m, -1, caller);
        return rc;
    }
    long long since = rc == EBUSY ? ticks() : -1;
    rc = deadline ? REAL(g_timedlock)(m, deadline) : REAL(g_lock)(m);
    if (took(rc))
        acquired(m, since, caller);
    return rc;
}

int pthread_mutex_lock(pthread_mutex_t *m)
{
    if (t_resolving && __pthread_mutex_lock)
        return __pthread_mutex_lock(m);
    return lockCounted(m, NULL, __builtin_return_address(0));
}

int pthread_mutex_timedlock(pthread_mutex_t *m, const struct timespec *deadline)
{
    return lockCounted(m, deadline, __builtin_return_address(0));
}

int pthread_mutex_trylock(pthread_mutex_t *m)
{
    if (t_resolving && __pthread_mutex_trylock)
        return __pthread_mutex_trylock(m);
    resolve();
    int rc = REAL(g_trylock)(m);
    if (took(rc))
        acquired(m, -1, __builtin_return_address(0));
    return rc;
}

int pthread_mutex_unlock(pthread_mutex_t *m)
{
    if (t_resolving && __pthread_mutex_unlock)
        return __pthread_mutex_unlock(m);
    resolve();
    int i = findHeld(m);
    // The clock is read only for the unlock that ends the hold.
    long long now = i >= 0 && t_held[i].depth == 1 ? ticks() : 0;
    int rc = REAL(g_unlock)(m);
    if (rc != 0 || i < 0 || --t_held[i].depth > 0)
        return rc;
    addHold(i, now - t_held[i].since, 0);
    // Unlocks need not come in the reverse order of the locks.
    for (int j = i + 1; j < t_heldCount; ++j)
        t_held[j - 1] = t_held[j];
    --t_heldCount;
    return rc;
}

/* ---- Condition waits give the mutex up meanwhile ---- */

static int pauseHold(pthread_mutex_t *m)
{
    int i = findHeld(m);
    if (i >= 0)
        addHold(i, ticks() - t_held[i].since, 0);
    return i;
}

static void resumeHold(int i)
{
    if (i >= 0) // every return, a time-out or an error too, holds it again
        t_held[i].since = ticks();
}

int pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m)
{
    resolve();
    int i = pauseHold(m);
    int rc = REAL(g_condwait)(c, m);
    resumeHold(i);
    return rc;
}

int pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const struct timespec *deadline)
{
    resolve();
    int i = pauseHold(m);
    int rc = REAL(g_condtimedwait)(c, m, deadline);
    resumeHold(i);
    return rc;
}

int pthread_cond_clockwait(pthread_cond_t *c, pthread_mutex_t *m, clockid_t clock,
                           const struct timespec *deadline)
{
    resolve();
    condclockwait_fn real = REAL(g_condclockwait);
    if (!real) // only a C library that has the call links programs to it
        return ENOSYS;
    int i = pauseHold(m);
    int rc = real(c, m, clock, deadline);
    resumeHold(i);
    return rc;
}

/* ---- Output written while a lock is held ---- */

// The time a thread spends writing output while it holds a mutex counts
// apart, for every mutex it holds: the time in write(2) itself for write
// and writev, and for the C library's stream calls, whose writes reach the
// kernel without passing through an interposable write, the time of a call
// that handed its stream's buffer to the kernel. A call that only added to
// the buffer counts nothing: that much is the printing, not the writing.
// Set while a stream call is watched: a write it makes itself (a stream
// of the program's own functions) is part of its time already.
static THREAD_LOCAL int t_inStream;

static void addWriting(long long n)
{
    for (int i = 0; i < t_heldCount; ++i)
        addHold(i, n, 1);
}

typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef ssize_t (*writev_fn)(int, const struct iovec *, int);
typedef int (*vfprintf_fn)(FILE *, const char *, va_list);
typedef int (*vfprintfchk_fn)(FILE *, int, const char *, va_list);
typedef int (*fputs_fn)(const char *, FILE *);
typedef int (*puts_fn)(const char *);
typedef int (*fputc_fn)(int, FILE *);
typedef size_t (*fwrite_fn)(const void *, size_t, size_t, FILE *);
typedef int (*fflush_fn)(FILE *);
typedef int (*overflow_fn)(FILE *, int);

ssize_t write(int fd, const void *buf, size_t n)
{
    write_fn real = (write_fn)realOut(OUT_WRITE);
    if (!real)
        return syscall(SYS_write, fd, buf, n);
    if (t_heldCount == 0 || t_inStream)
        return real(fd, buf, n);
    long long start = ticks();
    ssize_t rc = real(fd, buf, n);
    addWriting(ticks() - start);
    return rc;
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    writev_fn real = (writev_fn)realOut(OUT_WRITEV);
    if (!real)
        return syscall(SYS_writev, fd, iov, count);
    if (t_heldCount == 0 || t_inStream)
        return real(fd, iov, count);
    long long start = ticks();
    ssize_t rc = real(fd, iov, count);
    addWriting(ticks() - start);
    return rc;
}

// A stream call watched while its thread holds a mutex: the stream's lock
// is taken around it (the C library's own, recursive) so that the bytes
// its buffer held before and after are the call's alone. The call wrote
// when the buffer does not hold what it held plus what the call gave it.
struct Probe {
    FILE *f; // null: fflush of every stream, which counts as writing
    long long start;
    long long held;
};

#define STREAM_UNBUFFERED 0x0002 // the C library's flag of an unbuffered stream

static long long buffered(FILE *f)
{
#ifdef __GLIBC__
    return f->_IO_write_ptr - f->_IO_write_base;
#else
    (void)f;
    return -1;
#endif
}

// 0 when the thread holds no mutex, or the call is made within a watched
// one: then it goes unwatched.
static int probeBegin(struct Probe *p, FILE *f)
{
    if (t_heldCount == 0 || t_inStream)
        return 0;
    p->f = f;
    if (f) {
        flockfile(f);
        p->held = buffered(f);
    }
    t_inStream = 1;
    p->start = ticks();
    return 1;
}

// added: the bytes the call gave the stream; -1 when it failed.
static void probeEnd(struct Probe *p, long long added)
{
    long long now = ticks();
    t_inStream = 0;
    int wrote = 1;
    if (p->f) {
#ifdef __GLIBC__
        wrote = added < 0 || (p->f->_flags & STREAM_UNBUFFERED) ||
                buffered(p->f) != p->held + added;
#endif
        funlockfile(p->f);
    }
    if (wrote)
        addWriting(now - p->start);
}

static int outVfprintf(FILE *f, const char *format, va_list args)
{
    vfprintf_fn real = (vfprintf_fn)realOut(OUT_VFPRINTF);
    if (!real)
        return -1;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(f, format, args);
    int rc = real(f, format, args);
    probeEnd(&p, rc);
    return rc;
}

static int outVfprintfChk(FILE *f, int flag, const char *format, va_list args)
{
    vfprintfchk_fn real = (vfprintfchk_fn)realOut(OUT_VFPRINTF_CHK);
    if (!real)
        return -1;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(f, flag, format, args);
    int rc = real(f, flag, format, args);
    probeEnd(&p, rc);
    return rc;
}

int vfprintf(FILE *f, const char *format, va_list args)
{
    return outVfprintf(f, format, args);
}

int vprintf(const char *format, va_list args)
{
    return outVfprintf(stdout, format, args);
}

int fprintf(FILE *f, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = outVfprintf(f, format, args);
    va_end(args);
    return rc;
}

int printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = outVfprintf(stdout, format, args);
    va_end(args);
    return rc;
}

// The checked versions that _FORTIFY_SOURCE builds call instead.
int __vfprintf_chk(FILE *f, int flag, const char *format, va_list args);
int __vprintf_chk(int flag, const char *format, va_list args);
int __fprintf_chk(FILE *f, int flag, const char *format, ...);
int __printf_chk(int flag, const char *format, ...);

int __vfprintf_chk(FILE *f, int flag, const char *format, va_list args)
{
    return outVfprintfChk(f, flag, format, args);
}

int __vprintf_chk(int flag, const char *format, va_list args)
{
    return outVfprintfChk(stdout, flag, format, args);
}

int __fprintf_chk(FILE *f, int flag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = outVfprintfChk(f, flag, format, args);
    va_end(args);
    return rc;
}

int __printf_chk(int flag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = outVfprintfChk(stdout, flag, format, args);
    va_end(args);
    return rc;
}

int fputs(const char *text, FILE *f)
{
    fputs_fn real = (fputs_fn)realOut(OUT_FPUTS);
    if (!real)
        return EOF;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(text, f);
    int rc = real(text, f);
    probeEnd(&p, rc == EOF ? -1 : (long long)strlen(text));
    return rc;
}

int puts(const char *text)
{
    puts_fn real = (puts_fn)realOut(OUT_PUTS);
    if (!real)
        return EOF;
    struct Probe p;
    if (!probeBegin(&p, stdout))
        return real(text);
    int rc = real(text);
    probeEnd(&p, rc == EOF ? -1 : (long long)strlen(text) + 1);
    return rc;
}

static int outPutc(int k, int c, FILE *f)
{
    fputc_fn real = (fputc_fn)realOut(k);
    if (!real)
        return EOF;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(c, f);
    int rc = real(c, f);
    probeEnd(&p, rc == EOF ? -1 : 1);
    return rc;
}

int fputc(int c, FILE *f)
{
    return outPutc(OUT_FPUTC, c, f);
}

int putc(int c, FILE *f)
{
    return outPutc(OUT_PUTC, c, f);
}

int putchar(int c)
{
    return outPutc(OUT_PUTC, c, stdout);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *f)
{
    fwrite_fn real = (fwrite_fn)realOut(OUT_FWRITE);
    if (!real)
        return 0;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(data, size, count, f);
    size_t rc = real(data, size, count, f);
    probeEnd(&p, rc < count ? -1 : (long long)(rc * size));
    return rc;
}

int fflush(FILE *f)
{
    fflush_fn real = (fflush_fn)realOut(OUT_FFLUSH);
    if (!real)
        return EOF;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(f);
    int rc = real(f);
    probeEnd(&p, rc == 0 ? 0 : -1);
    return rc;
}

// Where putc_unlocked and its kin, inlined from the C library's header,
// find the buffer full (or a line-buffered stream's line ended).
int __overflow(FILE *f, int c);

int __overflow(FILE *f, int c)
{
    overflow_fn real = (overflow_fn)realOut(OUT_OVERFLOW);
    if (!real)
        return EOF;
    struct Probe p;
    if (!probeBegin(&p, f))
        return real(f, c);
    int rc = real(f, c);
    probeEnd(&p, rc == EOF ? -1 : c == EOF ? 0 : 1);
    return rc;
}

/* ---- The report at exit ---- */

static pid_t g_pid;

__attribute__((constructor)) static void begin(void)
{
    g_pid = getpid();
    g_mainTid = (int)syscall(SYS_gettid);
    t_counts = &g_mainCounts;
    resolve();
    pthread_once(&g_endKeyOnce, makeEndKey);
    if (g_haveEndKey)
        pthread_setspecific(g_endKey, &g_mainMark);
}

// Another thread's CPU clock, from the kernel's thread id: the id
// pthread_getcpuclockid would build, without reading the thread's
// descriptor, which is freed once the thread has ended and been joined.
// A thread that has ended gives an error: -1.
static long long cpuOfThread(int tid)
{
#ifdef __linux__
    if (tid <= 0)
        return -1;
    const unsigned perThreadSchedClock = 6; // per-thread bit | scheduler clock
    clockid_t clock = (clockid_t)((~(unsigned)tid << 3) | perThreadSchedClock);
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0)
        return -1;
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
#else
    (void)tid;
    return -1;
#endif
}

static long long mainCpuNs(void)
{
    long long ns = atomic_load(&g_mainCpuNs);
    if (ns >= 0)
        return ns;
    return (int)syscall(SYS_gettid) == g_mainTid ? ownCpuNs() : cpuOfThread(g_mainTid);
}

// F with every "%p" replaced by the process id; 0 when it does not fit.
static int outputPath(const char *pattern, char *path, size_t size)
{
    char pid[24];
    int pidLength = snprintf(pid, sizeof pid, "%ld", (long)getpid());
    size_t n = 0;
    for (const char *p = pattern; *p;) {
        const char *piece = p;
        size_t length = 1;
        if (p[0] == '%' && p[1] == 'p') {
            piece = pid;
            length = (size_t)pidLength;
            p += 2;
        } else {
            ++p;
        }
        if (n + length >= size)
            return 0;
        memcpy(path + n, piece, length);
        n += length;
    }
    path[n] = '\0';
    return 1;
}

// Without stdio, so that nothing here depends on the state the program
// left its streams in; a short or failed write is the reader's to see.
struct Out {
    int fd;
    size_t used;
    char buf[4096];
};

static void flush(struct Out *o)
{
    size_t done = 0;
    while (done < o->used) {
        ssize_t n = syscall(SYS_write, o->fd, o->buf + done, o->used - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    o->used = 0;
}

__attribute__((format(printf, 2, 3))) static void put(struct Out *o, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= sizeof line)
        return;
    if (o->used + (size_t)n > sizeof o->buf)
        flush(o);
    memcpy(o->buf + o->used, line, (size_t)n);
    o->used += (size_t)n;
}

static void sumInto(struct Tally *sum, struct Tally *t)
{
    add(&sum->acquisitions, atomic_load(&t->acquisitions), 1);
    add(&sum->contended, atomic_load(&t->contended), 1);
    add(&sum->waitTicks, atomic_load(&t->waitTicks), 1);
    add(&sum->holdTicks, atomic_load(&t->holdTicks), 1);
    add(&sum->writingTicks, atomic_load(&t->writingTicks), 1);
}

// The name of the function sym of the full symbol table of the ELF file
// at path that holds the address offset (from the file's load bias).
static int symtabName(const char *path, uintptr_t offset, char *name, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    void *map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && (size_t)st.st_size >= sizeof(ElfW(Ehdr)))
        map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return 0;
    size_t length = (size_t)st.st_size;
    const char *base = map;
    const ElfW(Ehdr) *eh = map;
    int found = 0;
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_shentsize == sizeof(ElfW(Shdr)) &&
        eh->e_shoff < length && eh->e_shnum <= (length - eh->e_shoff) / sizeof(ElfW(Shdr))) {
        const ElfW(Shdr) *sections = (const ElfW(Shdr) *)(base + eh->e_shoff);
        for (unsigned i = 0; i < eh->e_shnum && !found; ++i) {
            const ElfW(Shdr) *sh = &sections[i];
            if (sh->sh_type != SHT_SYMTAB || sh->sh_link >= eh->e_shnum ||
                sh->sh_offset > length || sh->sh_size > length - sh->sh_offset)
                continue;
            const ElfW(Shdr) *strings = &sections[sh->sh_link];
            if (strings->sh_offset > length || strings->sh_size > length - strings->sh_offset)
                continue;
            const ElfW(Sym) *syms = (const ElfW(Sym) *)(base + sh->sh_offset);
            size_t count = sh->sh_size / sizeof(ElfW(Sym));
            for (size_t k = 0; k < count; ++k) {
                const ElfW(Sym) *sym = &syms[k];
                if ((sym->st_info & 0xf) != STT_FUNC || offset < sym->st_value ||
                    offset - sym->st_value >= sym->st_size || sym->st_name >= strings->sh_size)
                    continue;
                const char *text = base + strings->sh_offset + sym->st_name;
                size_t n = strnlen(text, strings->sh_size - sym->st_name);
                if (n > 0 && n < size && n < strings->sh_size - sym->st_name) {
                    memcpy(name, text, n);
                    name[n] = '\0';
                    found = 1;
                }
                break;
            }
        }
    }
    munmap(map, length);
    return found;
}

// The name of the function that holds code address at: its dynamic symbol
// where it has one, else its symbol in its file's full symbol table (a
// program's own functions are seldom exported); 0 when neither names it.
static int functionName(void *at, char *name, size_t size)
{
    Dl_info info;
    struct link_map *map = NULL;
    if (!at || !dladdr1(at, &info, (void **)&map, RTLD_DL_LINKMAP))
        return 0;
    if (info.dli_sname && info.dli_saddr) {
        size_t n = strlen(info.dli_sname);
        if (n == 0 || n >= size)
            return 0;
        memcpy(name, info.dli_sname, n + 1);
        return 1;
    }
    if (!map)
        return 0;
    // The program itself has an empty name in the loader's list.
    const char *path = map->l_name && *map->l_name ? map->l_name : "/proc/self/exe";
    return symtabName(path, (uintptr_t)at - (uintptr_t)map->l_addr, name, size);
}

// One line per mutex in order of first use, named by the function that
// first took it, or "lock K" (K from 1) when that has no name.
static void putLocks(struct Out *out, long kept)
{
    static int byOrder[LOCKS_MAX];
    int count = 0;
    for (int k = 0; k < LOCKS_MAX; ++k)
        byOrder[k] = -1; // a first use still being entered has no order yet
    for (int h = 0; h < LOCKS_MAX; ++h) {
        int order = atomic_load(&g_locks[h].order);
        if (order > 0 && order <= LOCKS_MAX) {
            byOrder[order - 1] = h;
            if (order > count)
                count = order;
        }
    }
    for (int k = 0; k < count; ++k) {
        int h = byOrder[k];
        if (h < 0)
            continue;
        struct Tally sum = {0};
        sumInto(&sum, &g_locks[h].shared);
        if (k < LOCKS_OWN) {
            sumInto(&sum, &g_shared.locks[k]);
            sumInto(&sum, &g_mainCounts.locks[k]);
            for (long i = 0; i < kept; ++i)
                sumInto(&sum, &g_recs[i].counts.locks[k]);
        }
        char name[400];
        // The return address is past the call: one byte back is within it.
        char *caller = atomic_load(&g_locks[h].caller);
        if (!functionName(caller ? caller - 1 : NULL, name, sizeof name))
            snprintf(name, sizeof name, "lock %d", k + 1);
        put(out,
            "lock index=%d acquisitions=%lld contended=%lld wait_ns=%lld hold_ns=%lld "
            "hold_writing_ns=%lld name=%s\n",
            k, atomic_load(&sum.acquisitions), atomic_load(&sum.contended),
            ticksToNs(atomic_load(&sum.waitTicks)), ticksToNs(atomic_load(&sum.holdTicks)),
            ticksToNs(atomic_load(&sum.writingTicks)), name);
    }
}

static void writeTrace(void)
{
    const char *pattern = getenv("PRIME_TRACE_OUT");
    char path[PATH_MAX];
    if (!pattern || !*pattern || !outputPath(pattern, path, sizeof path))
        return;
    long kept = atomic_load(&g_nextRec);
    if (kept > KEPT_THREADS)
        kept = KEPT_THREADS;

    // One look at each thread's state, so that the lines and K agree
    // however many threads end meanwhile.
    static unsigned char states[KEPT_THREADS];
    struct Tally sum = {0};
    sumInto(&sum, &g_shared.all);
    sumInto(&sum, &g_mainCounts.all);
    int notEnded = 0;
    for (long i = 0; i < kept; ++i) {
        sumInto(&sum, &g_recs[i].counts.all);
        states[i] = (unsigned char)atomic_load_explicit(&g_recs[i].state, memory_order_acquire);
        notEnded += states[i] == REC_PENDING || states[i] == REC_RUNNING;
    }

    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    static struct Out out; // static: not on a stack the program may have left small
    out.fd = fd;
    out.used = 0;
    put(&out, "thread_starts=%lld lock_acquisitions=%lld contended=%lld lock_wait_ns=%lld\n",
        atomic_load(&g_starts), atomic_load(&sum.acquisitions), atomic_load(&sum.contended),
        ticksToNs(atomic_load(&sum.waitTicks)));
    put(&out, "main_cpu_ns=%lld lock_hold_ns=%lld threads_not_ended=%d lock_hold_writing_ns=%lld main_alone_cpu_ns=%lld\n",
        mainCpuNs(), ticksToNs(atomic_load(&sum.holdTicks)), notEnded,
        ticksToNs(atomic_load(&sum.writingTicks)), mainAloneNs());
    putLocks(&out, kept);
    long index = 0; // failed starts have a record but no line
    for (long i = 0; i < kept; ++i) {
        struct Rec *r = &g_recs[i];
        if (states[i] != REC_PENDING && states[i] != REC_RUNNING && states[i] != REC_ENDED)
            continue;
        int ended = states[i] == REC_ENDED;
        long long cpu = ended ? atomic_load_explicit(&r->cpuNs, memory_order_relaxed)
                              : cpuOfThread(atomic_load_explicit(&r->tid, memory_order_relaxed));
        put(&out, "thread index=%ld slot=%d cpu_ns=%lld ended=%d\n", index++, r->slot, cpu, ended);
    }
    flush(&out);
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
