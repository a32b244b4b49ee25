#pragma once

// The edition lists the tables of this folder are keyed by.

#include <initializer_list>

// True when `edition` is one of `editions`.
inline bool EditionIn(std::initializer_list<int> editions, int edition)
{
    for (int e : editions) {
        if (e == edition) {
            return true;
        }
    }
    return false;
}
