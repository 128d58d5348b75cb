/*
 * locksapart: mutexes whose counts the trace must keep apart, and output
 * written with a mutex held or not, for the trace tests.
 *
 *   locksapart rates
 *     takeSeldom() takes the seldom mutex SELDOM times, the first time
 *     before anything else locks; a worker's takeOften() takes the often
 *     mutex OFTEN times. So the trace lists the seldom mutex first ("lock
 *     1" without symbols) with SELDOM acquisitions, then the often one.
 *
 *   locksapart print inside | outside | write
 *     Standard output goes into a pipe whose reader (a thread of its own)
 *     takes READ_CHUNK bytes every READ_PAUSE_MS, so that writes block.
 *     A worker writes LINES lines: by printf with its mutex held
 *     (inside), by printf after it let the mutex go (outside), or by
 *     write(2) with the mutex held (write). With the mutex held the
 *     writer waits for the reader some (LINES * LINE_BYTES - pipe
 *     capacity) / READ_CHUNK * READ_PAUSE_MS: about 150 ms.
 *
 * Ends with 0; 1 when a call failed, 2 for bad arguments.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SELDOM 10
#define OFTEN 20000
#define LINES 4000
#define LINE_BYTES 64
#define READ_CHUNK 16384
#define READ_PAUSE_MS 10

static pthread_mutex_t g_seldom = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t g_often = PTHREAD_MUTEX_INITIALIZER;
static long g_seldomCount; // under g_seldom
static long g_oftenCount;  // under g_often

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "locksapart: %s\n", what);
        exit(1);
    }
}

// Not inlined: the trace names each mutex by the function that took it.
__attribute__((noinline)) static void takeSeldom(void)
{
    check(pthread_mutex_lock(&g_seldom) == 0, "the seldom lock failed");
    ++g_seldomCount;
    pthread_mutex_unlock(&g_seldom);
}

__attribute__((noinline)) static void takeOften(void)
{
    check(pthread_mutex_lock(&g_often) == 0, "the often lock failed");
    ++g_oftenCount;
    pthread_mutex_unlock(&g_often);
}

static void *often(void *arg)
{
    (void)arg;
    for (int i = 0; i < OFTEN; ++i)
        takeOften();
    return NULL;
}

static int rates(void)
{
    takeSeldom();
    pthread_t t;
    check(pthread_create(&t, NULL, often, NULL) == 0, "a start failed");
    for (int i = 1; i < SELDOM; ++i)
        takeSeldom();
    pthread_join(t, NULL);
    return g_seldomCount == SELDOM && g_oftenCount == OFTEN ? 0 : 1;
}

static void pause_ms(long ms)
{
    struct timespec d = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&d, &d) == -1 && errno == EINTR) {
    }
}

static int g_readEnd;

static void *slowReader(void *arg)
{
    (void)arg;
    static char buf[READ_CHUNK];
    for (;;) {
        pause_ms(READ_PAUSE_MS);
        ssize_t n = read(g_readEnd, buf, sizeof buf);
        if (n == 0)
            return NULL;
        check(n > 0 || errno == EINTR, "the read failed");
    }
}

static const char *g_mode;

static void *printer(void *arg)
{
    (void)arg;
    char line[LINE_BYTES + 1];
    for (int i = 0; i < LINES; ++i) {
        snprintf(line, sizeof line, "%0*d\n", LINE_BYTES - 1, i);
        pthread_mutex_lock(&g_often);
        ++g_oftenCount;
        if (strcmp(g_mode, "inside") == 0)
            check(printf("%s", line) == LINE_BYTES, "printf failed");
        else if (strcmp(g_mode, "write") == 0)
            check(write(STDOUT_FILENO, line, LINE_BYTES) == LINE_BYTES, "write failed");
        pthread_mutex_unlock(&g_often);
        if (strcmp(g_mode, "outside") == 0)
            check(printf("%s", line) == LINE_BYTES, "printf failed");
    }
    check(fflush(stdout) == 0, "the last flush failed");
    return NULL;
}

static int print(void)
{
    int ends[2];
    check(pipe(ends) == 0, "no pipe");
    check(dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO, "dup2 failed");
    close(ends[1]);
    g_readEnd = ends[0];
    pthread_t reader, writer;
    check(pthread_create(&reader, NULL, slowReader, NULL) == 0, "a start failed");
    check(pthread_create(&writer, NULL, printer, NULL) == 0, "a start failed");
    pthread_join(writer, NULL);
    close(STDOUT_FILENO); // the reader sees the end
    pthread_join(reader, NULL);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "rates") == 0)
        return rates();
    if (argc == 3 && strcmp(argv[1], "print") == 0) {
        g_mode = argv[2];
        if (strcmp(g_mode, "inside") != 0 && strcmp(g_mode, "outside") != 0 &&
            strcmp(g_mode, "write") != 0)
            return 2;
        return print();
    }
    return 2;
}
