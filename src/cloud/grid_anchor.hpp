#pragma once

#include <cstdint>

// Where the grid of a file stands and how coarse its quadtree may grow: the GridOrigin and
// MaxLevel settings. The default is the rule of a single file: the grid starts at the cloud's
// lower bounds and cells merge up to the root.
struct GridAnchor
{
    bool fixedOrigin = false; // grid points at originX + i GridLength, originY + j GridLength
    double originX = 0.0;
    double originY = 0.0;
    std::int32_t maxLevel = -1; // the coarsest level built and merged; -1 for no bound
};
