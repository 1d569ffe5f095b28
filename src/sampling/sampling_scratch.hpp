#pragma once

#include "cloud/vector3.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/height_clustering.hpp"

#include <cstdint>
#include <vector>

// Working memory of the sampling stage, reused by every grid point and grid edge so that the
// per-point work allocates nothing once the buffers have grown to the largest neighbourhood.
struct SamplingScratch
{
    std::vector<Vector3> points;            // positions of the gathered members (copies)
    std::vector<std::int32_t> pointIndices; // point-cloud index of each gathered point (< 0 for a
                                            // sample position gathered in front)
    std::vector<int> labels;                // parent forest, then cluster labels
    std::vector<int> clusterWork;           // working memory of clusterComponents
    std::vector<int> relabelMap;            // working memory of relabelClusters
    GroupClusterWork groups;                // working memory of clusterInGroups
    std::vector<int> runRoots;              // per gathered point, its root within its run
    CellClusterScratch cells;               // working memory of appendCellRoots
    std::vector<int> clusterSizes;          // members per cluster
    std::vector<double> clusterMeanHeights; // mean z per cluster
    std::vector<MemberDistance> members;    // one cluster by distance to a reference point
    std::vector<Vector3> orderedPositions;  // positions of `members`, in that order
};
