/*
 * For programs run in-process by a test: their standard input.
 */
#ifndef PRIMESUITE_FEED_STDIN_H
#define PRIMESUITE_FEED_STDIN_H

#include <string>

namespace harness {

// Makes `input` the whole of this process's standard input (stdin and
// std::cin), through a file that is gone once it is open.
void feedStdin(const std::string &input);

} // namespace harness

#endif
