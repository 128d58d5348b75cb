/*
 * pool-pthread: times 5 POSIX worker threads that draw the numbers 3 to
 * N - 1 one at a time from a locked cursor and test each; prints only the
 * seconds, in Chinese (GBK).
 *
 * Usage: pool-pthread N
 * N is read as atoi reads it (what follows the digits is ignored).
 * Exit status: 0 done; 1 no N; 2 N does not begin with a decimal number;
 * 3 N lies outside the int range; -1 (255) a worker thread could not be started;
 * 5 standard output could not be written.
 */
#include "atoi_arg.h"
#include "msclock.h"
#include "observed.h"
#include "output.h"

#include <pthread.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// The other statuses are the reader's verdicts (atoi_arg.h).
enum { NO_BOUND = 1 };

pthread_mutex_t mutexsum; // guards now, and the read of N in a draw
int now;                  // the next number to hand out
int N;                    // the first number no longer handed out

// Called with the lock held: the next number, or -1 once the cursor has
// reached N. A bound below the start counts as reached, so there is
// nothing to test rather than a walk round the whole int range.
int getNextNum()
{
    if (now >= N)
        return -1;
    return now++;
}

// 1 when no i from 2 to the truncated square root of x divides x. Every i
// is tried, divisor or not, so the cost depends only on the size of x.
int isPrime(int x)
{
    int b = static_cast<int>(sqrt(static_cast<double>(x)));
    int result = 1;
    for (int i = 2; i <= b; i++) {
        POOL_DIVISION();
        if (x / i * i == x)
            result = 0;
    }
    return result;
}

void *primeJudge(void *)
{
    for (;;) {
        pthread_mutex_lock(&mutexsum);
        int num = getNextNum();
        pthread_mutex_unlock(&mutexsum);
        if (num == -1)
            pthread_exit(NULL);
        // The test is the workload; the volatile keeps the optimiser from
        // dropping it along with its unused result.
        volatile int dropped = POOL_TEST(isPrime, num);
        (void)dropped;
    }
}

int main(int argc, char *argv[])
{
    clock_t start = msClock();
    pthread_t thread[5];

    now = 3;
    int status = argc < 2 ? static_cast<int>(NO_BOUND) : readAtoiArg(argv[1], &N);
    if (status != READ_OK) {
        fprintf(stderr, "usage: pool-pthread N  (N a decimal number from -2147483648 to 2147483647)\n");
        return status;
    }
    pthread_mutex_init(&mutexsum, NULL);
    for (int i = 0; i < 5; i++) {
        int rc = pthread_create(&thread[i], NULL, primeJudge, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        if (rc != 0) {
            printf("ERROR; return code from pthread_create() is %d/n", rc);
            exit(-1);
        }
    }
    for (int i = 0; i < 5; i++) {
        void *result;
        pthread_join(thread[i], &result);
    }
    pthread_mutex_destroy(&mutexsum);
    clock_t end = msClock();
    int elapsed = static_cast<int>(end - start);
    printf("\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xa3\xba%.4f\xc3\xeb", static_cast<double>(elapsed) / 1000);
    return endOutput("pool-pthread");
}
