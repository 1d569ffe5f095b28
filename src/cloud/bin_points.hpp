#pragma once

#include "cloud/grid_bins.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/point_cloud.hpp"

// Sorts the cloud's points into the grid cells of `frame` (origin, gridLength, cell counts):
// a point goes to cell (trunc((x - origin.x) / g) + 1, trunc((y - origin.y) / g) + 1), clamped
// to 1 .. count - 2. Fills `bins`.
void binPoints(const PointCloud& cloud, const GridFrame& frame, GridBins& bins);
