/* chunked-cursor: prints every prime up to N (argv[1]) with 4 POSIX threads.
 *
 * A pool that hands out one number at a time takes its lock once for every
 * number. Here the shared cursor hands out chunks of CHUNK numbers instead:
 * a thread takes the cursor's lock once a chunk, tests each number of it by
 * trial division up to its square root, and prints the chunk's primes in
 * one write under the output lock. So the lock traffic is two acquisitions
 * for every CHUNK numbers, and the threads hardly ever wait for each other.
 *
 * The primes come out in the order the chunks are finished, one a line:
 * any order, which is fine for prime-compare's listing check.
 */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#define THREADS 4
#define CHUNK 1000
#define MAX_N 4294967295UL

static unsigned long limit;          /* N */
static unsigned long next_start = 2; /* the cursor: the first number not handed out */
static pthread_mutex_t cursor_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t output_lock = PTHREAD_MUTEX_INITIALIZER;
static int write_failed;             /* guarded by output_lock */

static int is_prime(unsigned long n)
{
    unsigned long d;
    if (n < 2)
        return 0;
    if (n % 2 == 0)
        return n == 2;
    for (d = 3; d <= n / d; d += 2)
        if (n % d == 0)
            return 0;
    return 1;
}

/* Hands out the next chunk, [*from, *to]; 0 when all are handed out. */
static int take_chunk(unsigned long *from, unsigned long *to)
{
    int got = 0;
    pthread_mutex_lock(&cursor_lock);
    if (next_start <= limit) {
        *from = next_start;
        *to = limit - next_start < CHUNK - 1 ? limit : next_start + CHUNK - 1;
        next_start = *to + 1;
        got = 1;
    }
    pthread_mutex_unlock(&cursor_lock);
    return got;
}

static void *worker(void *arg)
{
    /* A chunk's primes as text: at most CHUNK numbers of 10 digits and a line end. */
    char *text = malloc(CHUNK * 11);
    unsigned long from, to, n;
    (void)arg;
    if (text == NULL) {
        pthread_mutex_lock(&output_lock);
        write_failed = 1;
        pthread_mutex_unlock(&output_lock);
        return NULL;
    }
    while (take_chunk(&from, &to)) {
        size_t used = 0;
        for (n = from; n <= to; n++)
            if (is_prime(n))
                used += (size_t)sprintf(text + used, "%lu\n", n);
        if (used == 0)
            continue;
        pthread_mutex_lock(&output_lock);
        if (fwrite(text, 1, used, stdout) != used)
            write_failed = 1;
        pthread_mutex_unlock(&output_lock);
    }
    free(text);
    return NULL;
}

int main(int argc, char **argv)
{
    pthread_t threads[THREADS];
    char *end;
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: %s N\n", argv[0]);
        return 2;
    }
    errno = 0;
    limit = strtoul(argv[1], &end, 10);
    if (errno || end == argv[1] || *end || argv[1][0] == '-' || limit > MAX_N) {
        fprintf(stderr, "%s: N must be a whole number from 0 to %lu\n", argv[0], MAX_N);
        return 2;
    }
    for (i = 0; i < THREADS; i++)
        if (pthread_create(&threads[i], NULL, worker, NULL) != 0) {
            fprintf(stderr, "%s: cannot start a thread\n", argv[0]);
            return 1;
        }
    for (i = 0; i < THREADS; i++)
        pthread_join(threads[i], NULL);
    if (write_failed || fflush(stdout) != 0) {
        fprintf(stderr, "%s: cannot make or write the list of primes\n", argv[0]);
        return 1;
    }
    return 0;
}
