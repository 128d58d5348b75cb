/*
 * Writes the text to a fresh temporary file, reopens stdin on it and unlinks the name; clearing
 * std::cin drops end-of-file or failure flags left by earlier input.
 */
#include "feed_stdin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace harness {

void feedStdin(const std::string &input)
{
    char path[] = "/tmp/suite-input-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    ASSERT_NE(std::freopen(path, "r", stdin), nullptr);
    std::remove(path); // the open stream keeps it readable
    std::cin.clear();
}

} // namespace harness
