/*
 * The two places a test build of a pool looks in, shared by the four
 * pools. POOL_TEST(test, x) runs the prime test on a drawn number and
 * POOL_DIVISION() stands at each trial division. A normal build runs the
 * test and the mark is nothing. A test build that defines POOL_OBSERVER
 * and POOL_COUNTER (function names) sees every drawn number in place of
 * the test, and counts each division of a test it calls itself.
 */
#ifndef PRIMESUITE_POOLS_OBSERVED_H
#define PRIMESUITE_POOLS_OBSERVED_H

#ifdef POOL_OBSERVER
int POOL_OBSERVER(int x);
void POOL_COUNTER();
#define POOL_TEST(test, x) POOL_OBSERVER(x)
#define POOL_DIVISION() POOL_COUNTER()
#else
#define POOL_TEST(test, x) test(x)
#define POOL_DIVISION()
#endif

#endif
