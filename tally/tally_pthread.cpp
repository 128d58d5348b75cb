/*
 * tally-pthread: asks for N on standard input, lets 4 worker threads draw
 * the numbers 1 to N one at a time from a locked cursor and count the
 * primes among them, and prints the bare count and the seconds it took.
 *
 * Exit status: 0 counted; 1 no number before the end of input; 2 the input
 * does not start with a decimal number; 3 N lies outside the int range;
 * 4 a worker thread could not be started; 5 standard output could not be
 * written.
 */
#include "int_input.h"
#include "msclock.h"
#include "output.h"

#include <pthread.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

// The statuses 1 to 3 are the reader's verdicts (int_input.h).
enum { NO_WORKER = 4 };

const int Threadnum = 4;
// Guards indexm, the read of n in a draw, and count.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
int count = 1; // the prime 2, which is never tested
int n = 0;
int indexm = 0; // the last number handed out

// 1 when no i from 2 to the truncated square root of x divides x.
int isPlain(int x)
{
    int b = static_cast<int>(sqrt(static_cast<double>(x)));
    for (int i = 2; i <= b; i++)
        if (x % i == 0)
            return 0;
    return 1;
}

void *thread(void *)
{
    for (;;) {
        pthread_mutex_lock(&mutex);
        // Compared before the advance, so the cursor never passes n.
        if (indexm >= n) {
            pthread_mutex_unlock(&mutex);
            return NULL;
        }
        int a = ++indexm;
        pthread_mutex_unlock(&mutex);
        if (a <= 2)
            continue;
        if (isPlain(a)) {
            pthread_mutex_lock(&mutex);
            count++;
            pthread_mutex_unlock(&mutex);
        }
    }
}

int main()
{
    pthread_t tid[Threadnum];

    printf("Enter the value of N:");
    switch (readIntInput(stdin, &n)) {
    case NO_INPUT:
        fprintf(stderr, "tally-pthread: no number on standard input\n");
        return NO_INPUT;
    case NOT_A_NUMBER:
        fprintf(stderr, "tally-pthread: N must be a decimal number\n");
        return NOT_A_NUMBER;
    case OUT_OF_RANGE:
        fprintf(stderr, "tally-pthread: N must lie between -2147483648 and 2147483647\n");
        return OUT_OF_RANGE;
    case READ_OK:
        break;
    }
    if (n < 2)
        count = 0; // there is no prime below 2

    clock_t start = msClock();
    for (int i = 0; i < Threadnum; i++) {
        int rc = pthread_create(&tid[i], NULL, thread, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        if (rc != 0) {
            // Stop the workers already running at their next draw, and
            // join only those: the others never started.
            pthread_mutex_lock(&mutex);
            indexm = n;
            pthread_mutex_unlock(&mutex);
            for (int j = 0; j < i; j++)
                pthread_join(tid[j], NULL);
            pthread_mutex_destroy(&mutex);
            fflush(stdout);
            fprintf(stderr, "tally-pthread: cannot start a worker thread (error %d)\n", rc);
            return NO_WORKER;
        }
    }
    for (int i = 0; i < Threadnum; i++)
        pthread_join(tid[i], NULL);
    pthread_mutex_destroy(&mutex);
    printf("%d", count);
    clock_t end = msClock();
    int elapsed = static_cast<int>(end - start);
    printf("\ntime: %lf s\n", static_cast<double>(elapsed) / 1000);
    return endOutput("tally-pthread");
}
