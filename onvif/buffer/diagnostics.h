#pragma once

// The frame buffer's diagnostic lines on the standard output: "[NEW BUFFER]F:<function>, L:<line>
// ...".

#include <cstdio>

#define KQ_BUFFER_TAG "NEW BUFFER"

// Prints one line and flushes it, so lines of different threads never interleave in a buffer.
#define KQ_BUFFER_PRINT(...)                                                                       \
    do {                                                                                           \
        std::printf(__VA_ARGS__);                                                                  \
        std::fflush(stdout);                                                                       \
    } while (0)
