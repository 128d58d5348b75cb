/*
 * pool-winapi: times 5 Windows worker threads that draw the numbers 3 to
 * N - 1 one at a time from a cursor under a critical section and test each;
 * prints only the seconds, in Chinese (GBK).
 *
 * Usage: pool-winapi N
 * N is read as atoi reads it (what follows the digits is ignored).
 * Exit status: 0 done; 1 no N; 2 N does not begin with a decimal number;
 * 3 N lies outside the int range; 4 a worker thread could not be started;
 * 5 standard output could not be written.
 */
#include "atoi_arg.h"
#include "msclock.h"
#include "observed.h"
#include "output.h"
#include "winapi.h"

#include <math.h>
#include <stdio.h>

// The other statuses are the reader's verdicts (atoi_arg.h).
enum { NO_BOUND = 1, NO_WORKER = 4 };

CRITICAL_SECTION g_cs; // guards now, and the read of N in a draw
int now;               // the next number to hand out
int N;                 // the first number no longer handed out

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

unsigned __stdcall primeJudge(void *)
{
    for (;;) {
        EnterCriticalSection(&g_cs);
        int num = getNextNum();
        LeaveCriticalSection(&g_cs);
        if (num == -1)
            return 1;
        // The test is the workload; the volatile keeps the optimiser from
        // dropping it along with its unused result.
        volatile int dropped = POOL_TEST(isPrime, num);
        (void)dropped;
    }
}

int main(int argc, char *argv[])
{
    clock_t start = msClock();
    HANDLE handle[5];

    now = 3;
    int status = argc < 2 ? static_cast<int>(NO_BOUND) : readAtoiArg(argv[1], &N);
    if (status != READ_OK) {
        fprintf(stderr, "usage: pool-winapi N  (N a decimal number from -2147483648 to 2147483647)\n");
        return status;
    }
    InitializeCriticalSection(&g_cs);
    for (int i = 0; i < 5; i++) {
        handle[i] = reinterpret_cast<HANDLE>(_beginthreadex(NULL, 0, primeJudge, NULL, 0, NULL));
        if (handle[i] == NULL) {
            // Stop the workers already running at their next draw, and wait
            // only for those: there is no handle for the others.
            EnterCriticalSection(&g_cs);
            now = N;
            LeaveCriticalSection(&g_cs);
            for (int j = 0; j < i; j++)
                WaitForSingleObject(handle[j], INFINITE);
            for (int j = 0; j < i; j++)
                CloseHandle(handle[j]);
            DeleteCriticalSection(&g_cs);
            fprintf(stderr, "pool-winapi: cannot start a worker thread\n");
            return NO_WORKER;
        }
    }
    for (int i = 0; i < 5; i++)
        WaitForSingleObject(handle[i], INFINITE);
    for (int i = 0; i < 5; i++)
        CloseHandle(handle[i]);
    DeleteCriticalSection(&g_cs);
    clock_t end = msClock();
    int elapsed = static_cast<int>(end - start);
    printf("\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xa3\xba%.4f\xc3\xeb", static_cast<double>(elapsed) / 1000);
    return endOutput("pool-winapi");
}
