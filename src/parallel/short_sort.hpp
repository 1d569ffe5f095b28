#pragma once

#include <algorithm>

// Sorts [first, last) ascending. Meant for the buckets of a parallel counting sort, which the
// threads fill in whatever order they reach them: most hold a handful of values and are sorted
// by insertion, a crowded one (a coarse grid over a dense scan) as a whole.
template <typename T> void sortShortRange(T* first, T* last)
{
    if (last - first > 32)
    {
        std::sort(first, last);
        return;
    }
    for (T* p = first + 1; p < last; ++p)
    {
        const T value = *p;
        T* q = p;
        for (; q > first && value < q[-1]; --q)
            *q = q[-1];
        *q = value;
    }
}
