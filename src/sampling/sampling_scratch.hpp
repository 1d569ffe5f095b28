#pragma once

#include "cloud/vector3.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/cell_layers.hpp"
#include "sampling/height_clustering.hpp"

#include <cstddef>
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
    LayerWindow window;                     // the cells' layers around one grid column
    LayerWindow lagWindow;                  // the window one grid column back
    std::vector<int> nodes;                 // per layer around a grid point or edge, its forest
    std::vector<int> nodeLabels;            // per such layer, its cluster
};

// Fills clusterSizes and clusterMeanHeights for the `clusterCount` clusters that `labels` give
// the gathered `points`.
inline void measureClusters(SamplingScratch& scratch, std::size_t clusterCount)
{
    scratch.clusterSizes.assign(clusterCount, 0);
    scratch.clusterMeanHeights.assign(clusterCount, 0.0);
    for (std::size_t i = 0; i < scratch.points.size(); ++i)
    {
        const auto c = static_cast<std::size_t>(scratch.labels[i]);
        ++scratch.clusterSizes[c];
        scratch.clusterMeanHeights[c] += scratch.points[i].z;
    }
    for (std::size_t c = 0; c < clusterCount; ++c)
        scratch.clusterMeanHeights[c] /= static_cast<double>(scratch.clusterSizes[c]);
}

// The choice of a grid point's cluster over groups of labels (a cell's points or layers, a
// quarter's): each group's highest accepted cluster (at least acceptNumber members), and the
// lowest of those tops, the earlier group on equal tops. A group without an accepted cluster
// tops at -1e300, so that the choice goes to none (the grid point to the ground).
struct LowestTop
{
    double lowest = 1e300;
    int chosen = -1;
    double top = -1e300; // of the group being offered
    int topCluster = -1;
};

// Offers the cluster `label` to the group being gathered.
inline void offerCluster(LowestTop& choice, const SamplingScratch& scratch, int label,
                         int acceptNumber)
{
    const auto ul = static_cast<std::size_t>(label);
    if (scratch.clusterSizes[ul] >= acceptNumber && choice.top < scratch.clusterMeanHeights[ul])
    {
        choice.top = scratch.clusterMeanHeights[ul];
        choice.topCluster = label;
    }
}

// Ends the group: its top competes for the lowest, and the next group starts empty.
inline void endGroup(LowestTop& choice)
{
    if (choice.top < choice.lowest)
    {
        choice.lowest = choice.top;
        choice.chosen = choice.topCluster;
    }
    choice.top = -1e300;
    choice.topCluster = -1;
}
