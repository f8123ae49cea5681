#ifndef HELPEROUTPUT_H
#define HELPEROUTPUT_H

#include <cstdio>

// A line on the standard output of a test's helper program, at once: the test waits for it.
inline void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

#endif
