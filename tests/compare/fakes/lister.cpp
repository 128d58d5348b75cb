// A correct lister as quick as can be: every prime up to argv[1] with a
// space after each, so that the runner can be tried at the largest bound
// it accepts (over 1 GB of output) in seconds.
#include <primesieve.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const uint64_t n = std::strtoull(argv[1], nullptr, 10);
    static char buf[1 << 20];
    std::size_t used = 0;
    primesieve::iterator it;
    for (uint64_t p = it.next_prime(); p <= n; p = it.next_prime()) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + p % 10);
            p /= 10;
        } while (p);
        if (used + 24 > sizeof buf) {
            if (std::fwrite(buf, 1, used, stdout) != used)
                return 1;
            used = 0;
        }
        while (k)
            buf[used++] = digits[--k];
        buf[used++] = ' ';
    }
    buf[used++] = '\n';
    return std::fwrite(buf, 1, used, stdout) == used && std::fflush(stdout) == 0 ? 0 : 1;
}
