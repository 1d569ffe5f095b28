#pragma once

#include "cloud/grid_bins.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/point_cloud.hpp"

// The binned point cloud as the sampling and level-0 stages read it: the grid, the points and
// their bins. Views only; the driver owns the three records and frees them after level 0.
struct BinnedCloud
{
    const GridFrame& frame;
    const PointCloud& cloud;
    const GridBins& bins;
};
