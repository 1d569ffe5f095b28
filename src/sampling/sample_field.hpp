#pragma once

#include "sampling/hermite_sample.hpp"

#include <cstdint>
#include <vector>

// The Hermite data of one file: a surface sample at every grid point and a wall sample on the
// grid edges that cross a height step. Written by the sampling stage, read by level 0 only.
struct SampleField
{
    std::vector<HermiteSample> surfaceSamples;  // gridSize^2, point (x, y) at x * gridSize + y
    std::vector<HermiteSample> boundarySamples; // 2 gridSize^2 edge slots, see boundarySlot
    // Parallel to boundarySamples: 1 where a slot was written. A written wall sample may lie at
    // height 0, so the position alone cannot tell an empty slot.
    std::vector<std::uint8_t> boundaryWritten;
};
