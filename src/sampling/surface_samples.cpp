#include "sampling/surface_samples.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace
{

void countFinding(SurfaceCensus& census, GridPointFinding finding)
{
    census.raisedGridPoints += finding != GridPointFinding::GroundOnly ? 1 : 0;
    census.unclusteredGridPoints += finding == GridPointFinding::Unclustered ? 1 : 0;
}

// Whether a point of `cells` stands above the ground height.
bool holdsRaisedPoint(const PointCloud& cloud, std::span<const std::span<const std::int32_t>> cells,
                      double groundHeight)
{
    for (const std::span<const std::int32_t> cell : cells)
        for (const std::int32_t index : cell)
            if (cloud.points[static_cast<std::size_t>(index)].z != groundHeight)
                return true;
    return false;
}

} // namespace

void sampleHeightField(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                       const Progress& progress)
{
    // Surface samples first: every wall sample reads the samples at both ends of its edge.
    SamplingScratch scratch;
    sampleSurface(input, options, field, scratch, progress);
    sampleBoundaries(input, options, field, scratch);
}

void sampleSurface(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                   SamplingScratch& scratch, const Progress& progress)
{
    const GridFrame& frame = input.frame;
    // The corners of the stored level-0 cells.
    field.columns = storedColumns(frame, 0) + 1;
    field.rows = storedRows(frame, 0) + 1;
    const int columns = field.columns;
    const int rows = field.rows;
    const std::size_t points = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    reserveTouchedPages(field.surfaceSamples, points);
    field.surfaceSamples.assign(points, HermiteSample{});
    field.wallSlots.clear();
    field.boundarySamples.clear();
    clusterCells(input, options, field.cellRoots);

    // Each column counts its own census, summed once all are done.
    std::vector<SurfaceCensus> columnCensus(static_cast<std::size_t>(columns));
    auto sampleColumn = [&](int x, SamplingScratch& local)
    {
        SurfaceCensus& census = columnCensus[static_cast<std::size_t>(x)];
        for (int y = 0; y < rows; ++y)
            countFinding(census, sampleGridPoint(input, options, field, x, y, local));
    };
    if (threadLimit() > 1)
    {
        // By grid rows on the threads, each with its own scratch: a grid point writes its own
        // sample only.
        forRowsInParallel<SamplingScratch>(columns, progress, sampleColumn);
        reportProgress(progress, 1.0);
    }
    else
        for (int x = 0; x < columns; ++x)
        {
            sampleColumn(x, scratch);
            reportProgress(progress, static_cast<double>(x + 1) / columns);
        }
    field.census = SurfaceCensus{};
    for (const SurfaceCensus& census : columnCensus)
    {
        field.census.raisedGridPoints += census.raisedGridPoints;
        field.census.unclusteredGridPoints += census.unclusteredGridPoints;
    }
}

GridPointFinding sampleGridPoint(const BinnedCloud& input, const MeshingOptions& options,
                                 SampleField& field, int x, int y, SamplingScratch& scratch)
{
    const PointCloud& cloud = input.cloud;
    const GridFrame& frame = input.frame;
    HermiteSample& sample = field.surfaceSamples[gridPointIndex(x, y, field.rows)];
    sample.position = {gridPointX(frame, x), gridPointY(frame, y), frame.groundHeight};
    sample.normal = {0.0, 0.0, 1.0};

    // A cell without points has no top cluster, which puts the grid point on the ground: such a
    // grid point needs no clustering.
    std::array<std::span<const std::int32_t>, 4> cells;
    std::size_t gathered = 0;
    bool anyEmpty = false;
    for (std::size_t c = 0; c < kChildOrder.size(); ++c)
    {
        cells[c] = pointsInCell(input.bins, x + kChildOrder[c].dx, y + kChildOrder[c].dy);
        anyEmpty = anyEmpty || cells[c].empty();
        gathered += cells[c].size();
    }
    // Nor can any cluster reach acceptNumber members when fewer points are gathered.
    if (anyEmpty ||
        (options.acceptNumber > 0 && gathered < static_cast<std::size_t>(options.acceptNumber)))
        return holdsRaisedPoint(cloud, cells, frame.groundHeight) ? GridPointFinding::Unclustered
                                                                  : GridPointFinding::GroundOnly;

    // Gather the four cells' points, member numbers running on from cell to cell.
    scratch.points.clear();
    scratch.pointIndices.clear();
    scratch.runRoots.clear();
    bool allOnGround = true;
    for (const std::span<const std::int32_t> cell : cells)
        for (const std::int32_t index : cell)
        {
            const Vector3& p = cloud.points[static_cast<std::size_t>(index)];
            allOnGround = allOnGround && p.z == frame.groundHeight;
            scratch.pointIndices.push_back(index);
            scratch.points.push_back(p);
        }

    // Points exactly on the ground all link to each other: one cluster, no pairs to test.
    int clusterCount = 1;
    if (allOnGround)
        scratch.labels.assign(scratch.points.size(), 0);
    else
    {
        // Each cell's own layers (found once per cell) join across the cells.
        const std::array<std::size_t, 4> cellSizes{cells[0].size(), cells[1].size(),
                                                   cells[2].size(), cells[3].size()};
        for (const std::span<const std::int32_t> cell : cells)
            appendCellRoots(input, options, field.cellRoots, cell, scratch.runRoots, scratch.cells);
        clusterCount =
            clusterInGroups(scratch.points, cellSizes, scratch.runRoots, frame.groundHeight,
                            scratch.labels, options.clusterDistance * options.clusterDistance,
                            options.clusterHeight, scratch.groups);
    }

    // Size and mean height of every cluster over all four cells.
    const auto clusters = static_cast<std::size_t>(clusterCount);
    measureClusters(scratch, clusters);

    // The highest accepted cluster of each cell; the grid point follows the lowest of these tops
    // (the earlier cell on equal tops). A cell without an accepted cluster keeps -1e300 and so
    // sends the grid point to the ground.
    int chosen = -1;
    double lowest = 1e300;
    std::size_t member = 0;
    for (const std::span<const std::int32_t> cell : cells)
    {
        double top = -1e300;
        int topCluster = -1;
        for (std::size_t k = 0; k < cell.size(); ++k, ++member)
        {
            const int c = scratch.labels[member];
            const auto uc = static_cast<std::size_t>(c);
            if (scratch.clusterSizes[uc] >= options.acceptNumber &&
                top < scratch.clusterMeanHeights[uc])
            {
                top = scratch.clusterMeanHeights[uc];
                topCluster = c;
            }
        }
        if (top < lowest)
        {
            lowest = top;
            chosen = topCluster;
        }
    }
    if (chosen < 0)
        return allOnGround ? GridPointFinding::GroundOnly : GridPointFinding::Unclustered;

    // Height and normal from the chosen cluster's acceptNumber members nearest to the grid point
    // (the lower point index first among equal distances); the rest of the cluster needs no order.
    nearestInClusterPrefix(scratch.labels, scratch.points, scratch.pointIndices, sample.position,
                           chosen, options.acceptNumber, scratch.members);
    double z = 0.0;
    Vector3 normal{0.0, 0.0, 0.0};
    for (int k = 0; k < options.acceptNumber; ++k)
    {
        const MemberDistance& m = scratch.members[static_cast<std::size_t>(k)];
        z += scratch.points[static_cast<std::size_t>(m.index)].z;
        normal += cloud.normals[static_cast<std::size_t>(
            scratch.pointIndices[static_cast<std::size_t>(m.index)])];
    }
    sample.position.z = z / options.acceptNumber;
    const double len = length(normal);
    if (std::abs(len) > 1e-10)
        normal = {normal.x / len, normal.y / len, normal.z / len};
    sample.normal = normal;
    return allOnGround ? GridPointFinding::GroundOnly : GridPointFinding::Clustered;
}
