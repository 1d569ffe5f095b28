#pragma once

#include "cloud/grid_index.hpp"

#include <cstddef>
#include <vector>

// The grid layers a cell `side` grid steps wide keeps, from the layer of every grid point it
// covers listed row by row (point (r, c) at r (side + 1) + c): the border points, in the order of
// cellGridPointIndex. For tests that write or read a cell's layers over the whole square.
inline std::vector<int> borderLayers(const std::vector<int>& square, int side)
{
    std::vector<int> border(cellGridPointCount(side));
    for (int r = 0; r <= side; ++r)
        for (int c = 0; c <= side; ++c)
            if (r == 0 || c == 0 || r == side || c == side)
                border[cellGridPointIndex(r, c, side)] =
                    square[static_cast<std::size_t>(r * (side + 1) + c)];
    return border;
}
