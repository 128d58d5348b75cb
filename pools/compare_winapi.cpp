/*
 * compare-winapi: times 5 Windows worker threads that draw the numbers 2 to
 * N - 1 one at a time from a cursor under a critical section and test each
 * by every divisor below it; prints one sentence (GBK) that names the
 * Windows API and gives the seconds, to set beside compare-pthread.
 *
 * Usage: compare-winapi N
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

#include <stdio.h>

// The other statuses are the reader's verdicts (atoi_arg.h).
enum { NO_BOUND = 1, NO_WORKER = 4 };

CRITICAL_SECTION g_cs; // guards nowNum, and the read of N in a draw
int nowNum;            // the next number to hand out
int N;                 // the first number no longer handed out

// 1 when no i from 2 to n - 1 divides n; stops at the first divisor.
int IsPrimeValue(int n)
{
    int result = 1;
    for (int i = 2; i < n; i++) {
        POOL_DIVISION();
        if (n % i == 0) {
            result = 0;
            break;
        }
    }
    return result;
}

unsigned __stdcall threadChange(void *)
{
    for (;;) {
        EnterCriticalSection(&g_cs);
        // A bound below the start counts as reached, so there is nothing
        // to test rather than a walk round the whole int range.
        if (nowNum >= N) {
            LeaveCriticalSection(&g_cs);
            return 1;
        }
        int num = nowNum++;
        LeaveCriticalSection(&g_cs);
        // The test is the workload; the volatile keeps the optimiser from
        // dropping it along with its unused result.
        volatile int dropped = POOL_TEST(IsPrimeValue, num);
        (void)dropped;
    }
}

int main(int argc, char *argv[])
{
    clock_t start = msClock();
    HANDLE handle[5];

    InitializeCriticalSection(&g_cs);
    nowNum = 2;
    int status = argc < 2 ? static_cast<int>(NO_BOUND) : readAtoiArg(argv[1], &N);
    if (status != READ_OK) {
        DeleteCriticalSection(&g_cs);
        fprintf(stderr, "usage: compare-winapi N  (N a decimal number from -2147483648 to 2147483647)\n");
        return status;
    }
    for (int i = 0; i < 5; i++) {
        handle[i] = reinterpret_cast<HANDLE>(_beginthreadex(NULL, 0, threadChange, NULL, 0, NULL));
        if (handle[i] == NULL) {
            // Stop the workers already running at their next draw, and wait
            // only for those: there is no handle for the others.
            EnterCriticalSection(&g_cs);
            nowNum = N;
            LeaveCriticalSection(&g_cs);
            for (int j = 0; j < i; j++)
                WaitForSingleObject(handle[j], INFINITE);
            for (int j = 0; j < i; j++)
                CloseHandle(handle[j]);
            DeleteCriticalSection(&g_cs);
            fprintf(stderr, "compare-winapi: cannot start a worker thread\n");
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
    printf("\xbb\xf9\xd3\xda" "Windows API"
           "\xca\xb5\xcf\xd6\xb5\xc4\xb6\xe0\xcf\xdf\xb3\xcc\xb3\xcc\xd0\xf2"
           "\xbb\xa8\xb7\xd1\xca\xb1\xbc\xe4\xce\xaa\xa3\xba%.4f\xc3\xeb",
           static_cast<double>(elapsed) / 1000);
    return endOutput("compare-winapi");
}
