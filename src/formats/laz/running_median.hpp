#pragma once

#include <cstdint>

// The median of the last five coordinate differences, kept sorted. Each new difference
// replaces the largest or the smallest in turn, so the window is no strict history but costs a
// few comparisons; `high` says which end goes next.
struct RunningMedian
{
    std::int32_t values[5] = {0, 0, 0, 0, 0};
    bool high = true;
};

inline void addToMedian(RunningMedian& median, std::int32_t value)
{
    std::int32_t* v = median.values;
    if (median.high)
    {
        // Drops the largest; turns when the new one lands above the middle.
        median.high = value < v[2];
        int at = 4;
        while (at > 0 && v[at - 1] > value)
        {
            v[at] = v[at - 1];
            --at;
        }
        v[at] = value;
    }
    else
    {
        // Drops the smallest; turns when the new one lands at or below the middle.
        median.high = !(v[2] < value);
        int at = 0;
        while (at < 4 && v[at + 1] < value)
        {
            v[at] = v[at + 1];
            ++at;
        }
        v[at] = value;
    }
}
