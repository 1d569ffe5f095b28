#pragma once

#include "cloud/grid_bins.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/point_cloud.hpp"

// Sorts the cloud's points into the grid cells of `frame` (origin, gridLength, cell counts):
// a point goes to cell (floor((x - origin.x) / g) - gridOffsetX + 1, the same along y), clamped
// to 1 .. count - 2. Fills `bins`.
void binPoints(const PointCloud& cloud, const GridFrame& frame, GridBins& bins);
