/* A student's program linked with the installed finder modules: every
   finder must give the 25 primes up to 100 and the 78498 up to 10^6. */
#include <finders.h>

#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    void (*finders[])(size_t, size_t *, size_t *) = {find_primes_single_naive, find_primes_multi_naive,
                                                     find_primes_single_filter, find_primes_multi_filter};
    static size_t result[1000000];
    for (size_t i = 0; i < sizeof finders / sizeof finders[0]; ++i) {
        size_t small = 0, large = 0;
        finders[i](100, &small, result);
        if (small != 25 || result[24] != 97) {
            printf("finder %zu: %zu primes up to 100\n", i, small);
            return 1;
        }
        finders[i](1000000, &large, result);
        if (large != 78498) {
            printf("finder %zu: %zu primes up to 10^6\n", i, large);
            return 1;
        }
    }
    puts("ok");
    return 0;
}
