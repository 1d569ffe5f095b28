#include "sampling/surface_samples.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "sampling/boundary_samples.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/cell_layers.hpp"
#include "sampling/height_clustering.hpp"
#include "sampling/sample_blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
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

// sampleGridPoint from the layers of `window` (holding grid column x): the four cells' layers
// join through the links found once per pair of side neighbours and the two diagonal pairs
// tested here. The same partition, hence the same clusters and the same sample.
GridPointFinding sampleFromLayers(const BinnedCloud& input, const MeshingOptions& options,
                                  SampleField& field, const LayerWindow& window, int x, int y,
                                  SamplingScratch& scratch)
{
    const PointCloud& cloud = input.cloud;
    const GridFrame& frame = input.frame;
    // A grid point of a block not stored reads four empty cells: it stays on the ground.
    HermiteSample* stored = storedSample(field, gridPointIndex(x, y, field.rows));
    if (stored == nullptr)
        return GridPointFinding::GroundOnly;
    HermiteSample& sample = *stored;
    sample.position = {gridPointX(frame, x), gridPointY(frame, y), frame.groundHeight};
    sample.normal = {0.0, 0.0, 1.0};

    // Cells in child order: (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1).
    const std::array<CellView, 4> cells{cellOf(window.left, y), cellOf(window.left, y + 1),
                                        cellOf(window.right, y), cellOf(window.right, y + 1)};
    std::size_t gathered = 0;
    bool anyEmpty = false;
    bool anyRaised = false;
    std::array<std::size_t, 5> base{};
    for (std::size_t c = 0; c < cells.size(); ++c)
    {
        anyEmpty = anyEmpty || cells[c].points.empty();
        anyRaised = anyRaised || cells[c].raised;
        gathered += cells[c].points.size();
        base[c + 1] = base[c] + cells[c].layers.size();
    }
    if (anyEmpty ||
        (options.acceptNumber > 0 && gathered < static_cast<std::size_t>(options.acceptNumber)))
        return anyRaised ? GridPointFinding::Unclustered : GridPointFinding::GroundOnly;
    const bool allOnGround = !anyRaised;

    // The clusters of the layers, numbered in the order of their first members (cell by cell,
    // each cell's layers in the order of their roots). Points exactly on the ground all link.
    const std::size_t nodeCount = base[4];
    scratch.nodeLabels.assign(nodeCount, 0);
    int clusterCount = 1;
    if (!allOnGround)
    {
        scratch.nodes.resize(nodeCount);
        std::iota(scratch.nodes.begin(), scratch.nodes.end(), 0);
        const std::span<int> forest(scratch.nodes);
        auto join = [&](std::size_t a, std::size_t b)
        { joinLayers(forest.data(), static_cast<int>(a), static_cast<int>(b)); };
        auto joinLinks = [&](std::span<const LayerLink> links, std::size_t a, std::size_t b)
        {
            for (const LayerLink& link : links)
                join(base[a] + static_cast<std::size_t>(link.a),
                     base[b] + static_cast<std::size_t>(link.b));
        };
        joinLinks(linksOf(window.left.alongY, y), 0, 1);
        joinLinks(linksOf(window.right.alongY, y), 2, 3);
        joinLinks(linksOf(window.alongX, y), 0, 2);
        joinLinks(linksOf(window.alongX, y + 1), 1, 3);
        // The diagonal neighbours share no side: their links serve this grid point only.
        const double squaredDistance = options.clusterDistance * options.clusterDistance;
        auto joinDiagonal = [&](std::size_t a, std::size_t b)
        {
            for (std::size_t la = 0; la < cells[a].layers.size(); ++la)
                for (std::size_t lb = 0; lb < cells[b].layers.size(); ++lb)
                {
                    const std::size_t na = base[a] + la;
                    const std::size_t nb = base[b] + lb;
                    if (layerRoot(forest.data(), static_cast<int>(na)) !=
                            layerRoot(forest.data(), static_cast<int>(nb)) &&
                        layersLinked(cells[a], static_cast<int>(la), cells[b], static_cast<int>(lb),
                                     frame.groundHeight, squaredDistance, options.clusterHeight))
                        join(na, nb);
                }
        };
        joinDiagonal(0, 3);
        joinDiagonal(1, 2);
        scratch.relabelMap.assign(nodeCount, -1);
        clusterCount = 0;
        for (std::size_t n = 0; n < nodeCount; ++n)
        {
            const auto root =
                static_cast<std::size_t>(layerRoot(forest.data(), static_cast<int>(n)));
            if (scratch.relabelMap[root] < 0)
                scratch.relabelMap[root] = clusterCount++;
            scratch.nodeLabels[n] = scratch.relabelMap[root];
        }
    }

    // Ground points only: one cluster of all the gathered points, at least acceptNumber, whose
    // mean lies near the ground height and so is every cell's top and the lowest of them.
    int chosen = -1;
    if (allOnGround && std::abs(frame.groundHeight) < 1e290)
        chosen = 0;
    else
    {
        // Size and mean height of every cluster over all four cells, summed in the points' order.
        const auto clusters = static_cast<std::size_t>(clusterCount);
        scratch.clusterSizes.assign(clusters, 0);
        scratch.clusterMeanHeights.assign(clusters, 0.0);
        // A run of points of one cluster adds in a register: the same additions in the same order.
        const int* nodeLabels = scratch.nodeLabels.data();
        int* sizes = scratch.clusterSizes.data();
        double* sums = scratch.clusterMeanHeights.data();
        for (std::size_t c = 0; c < cells.size(); ++c)
        {
            const int* labels = nodeLabels + base[c];
            const std::int32_t* layers = cells[c].pointLayer.data();
            const Vector3* cellPoints = cells[c].points.data();
            const std::size_t count = cells[c].points.size();
            int current = labels[layers[0]];
            double sum = sums[current];
            for (std::size_t i = 0; i < count; ++i)
            {
                const int label = labels[layers[i]];
                if (label != current)
                {
                    sums[current] = sum;
                    current = label;
                    sum = sums[current];
                }
                ++sizes[label];
                sum += cellPoints[i].z;
            }
            sums[current] = sum;
        }
        for (std::size_t c = 0; c < clusters; ++c)
            scratch.clusterMeanHeights[c] /= static_cast<double>(scratch.clusterSizes[c]);

        // The highest accepted cluster of each cell, the lowest of these tops (as sampleGridPoint:
        // a cell's layers meet its clusters in the order of their first points).
        LowestTop choice;
        for (std::size_t c = 0; c < cells.size(); ++c)
        {
            for (std::size_t l = 0; l < cells[c].layers.size(); ++l)
                offerCluster(choice, scratch, scratch.nodeLabels[base[c] + l],
                             options.acceptNumber);
            endGroup(choice);
        }
        chosen = choice.chosen;
    }
    if (chosen < 0)
        return allOnGround ? GridPointFinding::GroundOnly : GridPointFinding::Unclustered;

    // The chosen cluster's acceptNumber members nearest to the grid point: a strict total order,
    // so the prefix does not depend on the order the members come in.
    const auto capacity = static_cast<std::size_t>(options.acceptNumber);
    scratch.members.resize(capacity);
    // A member's index counts on from cell to cell; its height is read from the window's copy.
    // Once the prefix is full, a member whose squared distance lies above rejectAbove has a
    // distance (its rounded root) above the last one kept and needs no root: rejectAbove is at
    // least the square of the next double above that distance, and every square whose root
    // rounds to at most the distance lies below that.
    std::size_t filled = 0;
    double rejectAbove = std::numeric_limits<double>::infinity();
    std::array<int, 4> firstMember{};
    int member = 0;
    const int* nodeLabels = scratch.nodeLabels.data();
    for (std::size_t c = 0; c < cells.size(); ++c)
    {
        firstMember[c] = member;
        const int* labels = nodeLabels + base[c];
        const std::int32_t* layers = cells[c].pointLayer.data();
        const Vector3* cellPoints = cells[c].points.data();
        const std::int32_t* indices = cells[c].pointIndices.data();
        const std::size_t count = cells[c].points.size();
        for (std::size_t i = 0; i < count; ++i, ++member)
        {
            if (labels[layers[i]] != chosen)
                continue;
            const Vector3 d = cellPoints[i] - sample.position;
            const double squared = d.x * d.x + d.y * d.y;
            if (squared > rejectAbove)
                continue;
            keepNearest({member, indices[i], std::sqrt(squared)}, scratch.members.data(),
                        scratch.members.size(), filled);
            // Its normal is read at the end, from anywhere in the cloud: fetch it meanwhile.
            __builtin_prefetch(cloud.normals.data() + indices[i]);
            if (filled == capacity)
            {
                const double next = std::nextafter(scratch.members[capacity - 1].distance,
                                                   std::numeric_limits<double>::infinity());
                rejectAbove = next * next * (1.0 + 0x1p-50);
            }
        }
    }
    double z = 0.0;
    Vector3 normal{0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < capacity; ++k)
    {
        const MemberDistance& m = scratch.members[k];
        std::size_t c = 3;
        while (m.index < firstMember[c])
            --c;
        z += cells[c].points[static_cast<std::size_t>(m.index - firstMember[c])].z;
        normal += cloud.normals[static_cast<std::size_t>(m.pointIndex)];
    }
    sample.position.z = z / options.acceptNumber;
    const double len = length(normal);
    if (std::abs(len) > 1e-10)
        normal = {normal.x / len, normal.y / len, normal.z / len};
    sample.normal = normal;
    return allOnGround ? GridPointFinding::GroundOnly : GridPointFinding::Clustered;
}

// sampleSurface, then sampleBoundaries when `boundaries` is set. Each window of layers clusters
// its cells itself and stores their roots in field.cellRoots (for the walls and level 0).
// Single-threaded, the walls of column x - 1 follow the surface samples of column x, and the
// window they read is the one the surface samples read a column before.
void sampleSurfaceSweep(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                        SamplingScratch& scratch, const Progress& progress, bool boundaries)
{
    const GridFrame& frame = input.frame;
    const bool threads = threadLimit() > 1;
    // The corners of the stored level-0 cells.
    field.columns = storedColumns(frame, 0) + 1;
    field.rows = storedRows(frame, 0) + 1;
    const int columns = field.columns;
    const int rows = field.rows;
    sizeSurfaceSamples(input.bins, frame, field);
    field.wallSlots.clear();
    field.boundarySamples.clear();
    field.cornerLayers.clear();
    if (boundaries && !threads)
        sizeCornerLayers(field);
    reserveTouchedPages(field.cellRoots, input.bins.indices.size());
    field.cellRoots.resize(input.bins.indices.size());

    // Grid column x stores the roots of cell column x, the last one those of the column after.
    const std::span<const std::uint8_t> clusterHere;
    auto storeRoots = [&](const LayerWindow& window, int x)
    {
        storeColumnRoots(window.left, field.cellRoots);
        if (x + 1 == columns)
            storeColumnRoots(window.right, field.cellRoots);
    };
    // Each column counts its own census, summed once all are done.
    std::vector<SurfaceCensus> columnCensus(static_cast<std::size_t>(columns));
    auto sampleColumn = [&](int x, const LayerWindow& window, SamplingScratch& local)
    {
        SurfaceCensus& census = columnCensus[static_cast<std::size_t>(x)];
        for (int y = 0; y < rows; ++y)
        {
            // Grid points of blocks not stored stay on the ground and count as such.
            const int end = groundRunEnd(field, x, y);
            if (end > y)
            {
                y = end - 1;
                continue;
            }
            countFinding(census, sampleFromLayers(input, options, field, window, x, y, local));
        }
    };
    if (threads)
    {
        // By grid rows on the threads, each with its own scratch: a grid point writes its own
        // sample only, a grid row the roots of its own cell column.
        forRowsInParallel<SamplingScratch>(columns, progress,
                                           [&](int x, SamplingScratch& local)
                                           {
                                               moveLayerWindow(input, options, clusterHere, x,
                                                               local.window);
                                               storeRoots(local.window, x);
                                               sampleColumn(x, local.window, local);
                                           });
        reportProgress(progress, 1.0);
    }
    else
    {
        LayerWindow& lead = scratch.window;
        LayerWindow& lag = scratch.lagWindow;
        lead.cx = -2;
        lag.cx = -2;
        for (int x = 0; x < columns; ++x)
        {
            moveLayerWindow(input, options, clusterHere, x, lead);
            storeRoots(lead, x);
            sampleColumn(x, lead, scratch);
            if (boundaries)
            {
                if (x > 0)
                {
                    sampleColumnEdges(input, options, field, lag, x - 1, scratch, field.wallSlots,
                                      field.boundarySamples);
                    labelColumnCorners(input, options, field, lag, x - 1, scratch,
                                       field.cornerLayers);
                }
                handOverLayerWindow(lead, lag);
            }
            reportProgress(progress, static_cast<double>(x + 1) / columns);
        }
        if (boundaries && columns > 0)
        {
            sampleColumnEdges(input, options, field, lag, columns - 1, scratch, field.wallSlots,
                              field.boundarySamples);
            labelColumnCorners(input, options, field, lag, columns - 1, scratch,
                               field.cornerLayers);
        }
    }
    field.census = SurfaceCensus{};
    for (const SurfaceCensus& census : columnCensus)
    {
        field.census.raisedGridPoints += census.raisedGridPoints;
        field.census.unclusteredGridPoints += census.unclusteredGridPoints;
    }
    if (boundaries && threads)
        sampleBoundariesInParallel(input, options, field);
}

} // namespace

void sampleHeightField(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                       const Progress& progress)
{
    // Surface samples first: every wall sample reads the samples at both ends of its edge.
    SamplingScratch scratch;
    sampleSurfaceAndBoundaries(input, options, field, scratch, progress);
}

void sampleSurface(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                   SamplingScratch& scratch, const Progress& progress)
{
    sampleSurfaceSweep(input, options, field, scratch, progress, false);
}

void sampleSurfaceAndBoundaries(const BinnedCloud& input, const MeshingOptions& options,
                                SampleField& field, SamplingScratch& scratch,
                                const Progress& progress)
{
    sampleSurfaceSweep(input, options, field, scratch, progress, true);
}

GridPointFinding sampleGridPoint(const BinnedCloud& input, const MeshingOptions& options,
                                 SampleField& field, int x, int y, SamplingScratch& scratch)
{
    const PointCloud& cloud = input.cloud;
    const GridFrame& frame = input.frame;
    // A grid point of a block not stored reads four empty cells: it stays on the ground.
    HermiteSample* stored = storedSample(field, gridPointIndex(x, y, field.rows));
    if (stored == nullptr)
        return GridPointFinding::GroundOnly;
    HermiteSample& sample = *stored;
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
    LowestTop choice;
    std::size_t member = 0;
    for (const std::span<const std::int32_t> cell : cells)
    {
        for (std::size_t k = 0; k < cell.size(); ++k, ++member)
            offerCluster(choice, scratch, scratch.labels[member], options.acceptNumber);
        endGroup(choice);
    }
    const int chosen = choice.chosen;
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
