/*
 * Stands in for platform/msclock.h in the test builds of the timed
 * programs (this folder comes before platform/): msClock() hands out the
 * readings a test has scripted (scripted_clock.h), so that the printed
 * time can be checked for any count without waiting for it, and where a
 * program reads its clock can be seen.
 */
#ifndef PRIMESUITE_MSCLOCK_H
#define PRIMESUITE_MSCLOCK_H

#include <time.h>

clock_t msClock(void);

#endif
