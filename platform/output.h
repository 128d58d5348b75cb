/*
 * What a program does when its standard output cannot be written: a full
 * device, a closed descriptor, a reader that has gone while SIGPIPE is
 * ignored. It stops, says so in one line on standard error and ends with a
 * status of its own, so that a lost result is never taken for success.
 */
#ifndef PRIMESUITE_OUTPUT_H
#define PRIMESUITE_OUTPUT_H

#include <errno.h>
#include <stdio.h>
#include <string.h>

// The exit status of a run whose output could not be written.
enum { OUTPUT_LOST = 5 };

// Writes "PROGRAM: cannot write the output: REASON" on standard error, err
// being the errno of the failed write (0 when unknown), and returns
// OUTPUT_LOST for the caller to end with.
static inline int outputLost(const char *program, int err)
{
    fprintf(stderr, "%s: cannot write the output: %s\n", program,
            strerror(err != 0 ? err : EIO));
    return OUTPUT_LOST;
}

// Takes what printf returned: true when that write to standard output
// failed. glibc's printf says so by its result; mingw-w64's counts what it
// formatted whatever became of it, so there the stream's error flag, a
// plain field of the Windows C runtime's stream, tells instead.
static inline bool writeFailed(int printed)
{
#ifdef _WIN32
    return printed < 0 || ferror(stdout);
#else
    return printed < 0;
#endif
}

// Flushes standard output: 0 when everything written to it has arrived,
// else the errno of the failure (EIO when an earlier write failed and its
// reason is gone).
static inline int outputError(void)
{
    if (fflush(stdout) != 0)
        return errno != 0 ? errno : EIO;
    return ferror(stdout) ? EIO : 0;
}

// The end of a run that has written its output: 0 when all of it arrived,
// else OUTPUT_LOST after the message.
static inline int endOutput(const char *program)
{
    int err = outputError();
    return err == 0 ? 0 : outputLost(program, err);
}

#endif
