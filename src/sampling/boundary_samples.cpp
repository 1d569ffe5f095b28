#include "sampling/boundary_samples.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "sampling/cell_clusters.hpp"
#include "sampling/cell_layers.hpp"
#include "sampling/height_clustering.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace
{

// (a x b).z of the horizontal parts.
double crossZ(const Vector3& a, const Vector3& b)
{
    return a.x * b.y - a.y * b.x;
}

// Side of q relative to the line through a along b, scaled by the horizontal length of b.
double sideOf(const Vector3& a, const Vector3& b, const Vector3& q)
{
    return b.y * (q.x - a.x) - b.x * (q.y - a.y);
}

// The two ends of the grid edge from (x, y) along `direction` that may take a wall: none when
// both lie on the ground.
struct WallEnds
{
    Vector3 e0;
    Vector3 e1;
    bool e0OnGround = false;
    bool e1OnGround = false;
    int x1 = 0;
    int y1 = 0;
};

std::optional<WallEnds> wallEnds(const SampleField& field, double groundHeight, int x, int y,
                                 int direction)
{
    WallEnds ends;
    ends.x1 = direction == 0 ? x : x + 1;
    ends.y1 = direction == 0 ? y + 1 : y;
    // Both ends on the ground: no wall (as below, without making the ground samples).
    if (inGroundBlock(field, x, y) && inGroundBlock(field, ends.x1, ends.y1))
        return std::nullopt;
    ends.e0 = surfaceSample(field, x, y).position;
    ends.e1 = surfaceSample(field, ends.x1, ends.y1).position;
    // Two ground ends never take a wall, whatever the clusters say.
    ends.e0OnGround = ends.e0.z == groundHeight;
    ends.e1OnGround = ends.e1.z == groundHeight;
    if (ends.e0OnGround && ends.e1OnGround)
        return std::nullopt;
    return ends;
}

// The high end: a ground end is always the low one; between raised ends the higher (e1 on equal
// heights).
std::size_t highEnd(const WallEnds& ends)
{
    if (ends.e0OnGround)
        return 1;
    return !ends.e1OnGround && ends.e1.z >= ends.e0.z ? 1 : 0;
}

// Adds the wall of the edge: the line fitted to the high cluster's members (scratch.members, by
// distance to the low end, indexing scratch.points), moved out by the wall margin.
void placeWall(const MeshingOptions& options, const WallEnds& ends, const Vector3& low,
               std::size_t slot, SamplingScratch& scratch, std::vector<std::size_t>& wallSlots,
               std::vector<HermiteSample>& walls)
{
    scratch.orderedPositions.clear();
    for (const MemberDistance& m : scratch.members)
        scratch.orderedPositions.push_back(scratch.points[static_cast<std::size_t>(m.index)]);
    BoundaryLine line = fitBoundaryLine(scratch.orderedPositions, low);
    if (options.wallMargin > 0.0)
        line = movedTowards(line, low, options.wallMargin);
    wallSlots.push_back(slot);
    placeBoundarySample(walls.emplace_back(), ends.e0, ends.e1, line);
}

} // namespace

// The two ends join the layers of the edge's two cells, whose links were found once for the
// pair: the partition of sampleGridEdge, hence the same wall.
void sampleGridEdgeFromLayers(const BinnedCloud& input, const MeshingOptions& options,
                              const SampleField& field, const LayerWindow& window, int x, int y,
                              int direction, SamplingScratch& scratch,
                              std::vector<std::size_t>& wallSlots,
                              std::vector<HermiteSample>& walls)
{
    const double groundHeight = input.frame.groundHeight;
    const std::optional<WallEnds> ends = wallEnds(field, groundHeight, x, y, direction);
    if (!ends)
        return;
    const Vector3& e0 = ends->e0;
    const Vector3& e1 = ends->e1;

    // Nodes: the two ends, then the layers of cell (x1, y1), then those of (x + 1, y + 1).
    const std::array<CellView, 2> cells =
        direction == 0
            ? std::array<CellView, 2>{cellOf(window.left, y + 1), cellOf(window.right, y + 1)}
            : std::array<CellView, 2>{cellOf(window.right, y), cellOf(window.right, y + 1)};
    const std::span<const LayerLink> links =
        direction == 0 ? linksOf(window.alongX, y + 1) : linksOf(window.right.alongY, y);
    const std::array<std::size_t, 3> base{2, 2 + cells[0].layers.size(),
                                          2 + cells[0].layers.size() + cells[1].layers.size()};
    scratch.nodes.resize(base[2]);
    std::iota(scratch.nodes.begin(), scratch.nodes.end(), 0);
    const std::span<int> forest(scratch.nodes);
    auto rootOf = [&](std::size_t node)
    { return layerRoot(forest.data(), static_cast<int>(node)); };
    auto join = [&](std::size_t a, std::size_t b)
    { joinLayers(forest.data(), static_cast<int>(a), static_cast<int>(b)); };
    const double squaredDistance = options.clusterDistance * options.clusterDistance;
    if (pointsLinked(e0, e1, groundHeight, squaredDistance, options.clusterHeight))
        return;
    for (const LayerLink& link : links)
        join(base[0] + static_cast<std::size_t>(link.a),
             base[1] + static_cast<std::size_t>(link.b));
    // Links only merge clusters: once the ends share one, no wall.
    const std::array<const Vector3*, 2> endPoints{&e0, &e1};
    for (std::size_t end = 0; end < 2; ++end)
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t l = 0; l < cells[c].layers.size(); ++l)
            {
                const std::size_t node = base[c] + l;
                if (rootOf(end) == rootOf(node) ||
                    !pointLinksLayer(*endPoints[end], cells[c], static_cast<int>(l), groundHeight,
                                     squaredDistance, options.clusterHeight))
                    continue;
                join(end, node);
                if (rootOf(0) == rootOf(1))
                    return;
            }

    const std::size_t high = highEnd(*ends);
    const Vector3& low = high == 1 ? e0 : e1;

    // The high layer's members by distance to the low end trace the wall: the end itself (index
    // -2 or -1, before every point at its distance), then the points of its cluster's layers.
    const int highRoot = rootOf(high);
    scratch.points.clear();
    scratch.members.clear();
    auto addMember = [&](const Vector3& p, std::int32_t pointIndex)
    {
        const Vector3 d = p - low;
        scratch.members.push_back({static_cast<int>(scratch.points.size()), pointIndex,
                                   std::sqrt(d.x * d.x + d.y * d.y)});
        scratch.points.push_back(p);
    };
    addMember(*endPoints[high], high == 0 ? -2 : -1);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < cells[c].points.size(); ++i)
            if (rootOf(base[c] + static_cast<std::size_t>(cells[c].pointLayer[i])) == highRoot)
                addMember(cells[c].points[i], cells[c].pointIndices[i]);
    std::sort(scratch.members.begin(), scratch.members.end(), nearerMember);
    placeWall(options, *ends, low, boundarySlot(x, y, direction, input.frame.gridSize), scratch,
              wallSlots, walls);
}

void labelColumnCorners(const BinnedCloud& input, const MeshingOptions& options,
                        const SampleField& field, const LayerWindow& window, int x,
                        SamplingScratch& scratch, std::vector<std::uint8_t>& cornerLayers)
{
    if (x + 1 >= field.columns)
        return;
    const int cellRows = field.rows - 1;
    const double squaredDistance = options.clusterDistance * options.clusterDistance;
    for (int y = 0; y < cellRows; ++y)
    {
        // Corners all on the ground make one layer (see cornerLayersOver): the cells from y on
        // whose corners all lie in blocks not stored.
        const int end = groundRunEnd(field, x, y, true);
        if (end - 1 > y)
        {
            const auto first = static_cast<std::ptrdiff_t>(gridPointIndex(x, y, cellRows));
            std::fill(cornerLayers.begin() + first, cornerLayers.begin() + first + (end - 1 - y),
                      std::uint8_t{0});
            y = end - 2;
            continue;
        }
        std::array<Vector3, 4> corners;
        for (std::size_t c = 0; c < kChildOrder.size(); ++c)
            corners[c] =
                surfaceSample(field, x + kChildOrder[c].dx, y + kChildOrder[c].dy).position;
        cornerLayers[gridPointIndex(x, y, cellRows)] =
            cornerLayersOver(corners, cellOf(window.right, y + 1), input.frame.groundHeight,
                             squaredDistance, options.clusterHeight, scratch.nodes);
    }
}

void sizeCornerLayers(SampleField& field)
{
    field.cornerLayers.assign(
        static_cast<std::size_t>(field.columns - 1) * static_cast<std::size_t>(field.rows - 1), 0);
}

void sampleColumnEdges(const BinnedCloud& input, const MeshingOptions& options,
                       const SampleField& field, const LayerWindow& window, int x,
                       SamplingScratch& scratch, std::vector<std::size_t>& wallSlots,
                       std::vector<HermiteSample>& walls)
{
    // Edges to grid points that are not stored join two ground points and take no wall. Grid
    // point by grid point, direction inner: the walls come in ascending slot order.
    for (int y = 0; y < field.rows; ++y)
    {
        // Rows y to end - 1 lie in blocks not stored in this column and the next: the edges
        // from y to end - 2 join two ground samples.
        const int end = groundRunEnd(field, x, y, x + 1 < field.columns);
        if (end - 1 > y)
        {
            y = end - 2;
            continue;
        }
        if (y + 1 < field.rows)
            sampleGridEdgeFromLayers(input, options, field, window, x, y, 0, scratch, wallSlots,
                                     walls);
        if (x + 1 < field.columns)
            sampleGridEdgeFromLayers(input, options, field, window, x, y, 1, scratch, wallSlots,
                                     walls);
    }
}

void sampleBoundaries(const BinnedCloud& input, const MeshingOptions& options, SampleField& field)
{
    SamplingScratch scratch;
    sampleBoundaries(input, options, field, scratch);
}

void sampleBoundaries(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                      SamplingScratch& scratch)
{
    if (threadLimit() > 1)
    {
        sampleBoundariesInParallel(input, options, field);
        return;
    }
    // Edges to grid points that are not stored join two ground points and take no wall. Grid
    // point by grid point, direction inner: the walls come in ascending slot order.
    scratch.window.cx = -2;
    sizeCornerLayers(field);
    for (int x = 0; x < field.columns; ++x)
    {
        moveLayerWindow(input, options, field.cellRoots, x, scratch.window);
        sampleColumnEdges(input, options, field, scratch.window, x, scratch, field.wallSlots,
                          field.boundarySamples);
        labelColumnCorners(input, options, field, scratch.window, x, scratch, field.cornerLayers);
    }
    assert(std::is_sorted(field.wallSlots.begin(), field.wallSlots.end()));
}

void sampleBoundariesInParallel(const BinnedCloud& input, const MeshingOptions& options,
                                SampleField& field)
{
    const int columns = field.columns;
    field.wallSlots.clear();
    field.boundarySamples.clear();
    // Each row's walls in its own lists, in the order of the serial loop (grid point by grid
    // point, direction inner), then the rows in order: the field's walls in ascending slot order.
    std::vector<std::vector<std::size_t>> rowSlots(static_cast<std::size_t>(columns));
    std::vector<std::vector<HermiteSample>> rowWalls(static_cast<std::size_t>(columns));
    sizeCornerLayers(field);
    std::vector<std::uint8_t>& cornerLayers = field.cornerLayers;
    const SampleField& samples = field;
    forRowsInParallel<SamplingScratch>(
        columns, {},
        [&](int x, SamplingScratch& scratch)
        {
            auto& slots = rowSlots[static_cast<std::size_t>(x)];
            auto& walls = rowWalls[static_cast<std::size_t>(x)];
            moveLayerWindow(input, options, samples.cellRoots, x, scratch.window);
            sampleColumnEdges(input, options, samples, scratch.window, x, scratch, slots, walls);
            labelColumnCorners(input, options, samples, scratch.window, x, scratch, cornerLayers);
        });
    std::size_t count = 0;
    for (const auto& slots : rowSlots)
        count += slots.size();
    field.wallSlots.reserve(count);
    field.boundarySamples.reserve(count);
    for (std::size_t x = 0; x < rowSlots.size(); ++x)
    {
        field.wallSlots.insert(field.wallSlots.end(), rowSlots[x].begin(), rowSlots[x].end());
        field.boundarySamples.insert(field.boundarySamples.end(), rowWalls[x].begin(),
                                     rowWalls[x].end());
    }
}

void sampleGridEdge(const BinnedCloud& input, const MeshingOptions& options, SampleField& field,
                    int x, int y, int direction, SamplingScratch& scratch)
{
    sampleGridEdge(input, options, field, x, y, direction, scratch, field.wallSlots,
                   field.boundarySamples);
}

void sampleGridEdge(const BinnedCloud& input, const MeshingOptions& options,
                    const SampleField& field, int x, int y, int direction, SamplingScratch& scratch,
                    std::vector<std::size_t>& wallSlots, std::vector<HermiteSample>& walls)
{
    const PointCloud& cloud = input.cloud;
    const double groundHeight = input.frame.groundHeight;
    const std::optional<WallEnds> ends = wallEnds(field, groundHeight, x, y, direction);
    if (!ends)
        return;
    const Vector3& e0 = ends->e0;
    const Vector3& e1 = ends->e1;
    const int x1 = ends->x1;
    const int y1 = ends->y1;

    // The two ends, then the points of the two cells whose common side is the edge. The ends are
    // no cloud points: their indices -2 and -1 put them before every point at an equal distance.
    const double squaredDistance = options.clusterDistance * options.clusterDistance;
    scratch.points.clear();
    scratch.pointIndices.clear();
    scratch.runRoots.clear();
    scratch.points.push_back(e0);
    scratch.pointIndices.push_back(-2);
    scratch.runRoots.push_back(0);
    scratch.points.push_back(e1);
    scratch.pointIndices.push_back(-1);
    scratch.runRoots.push_back(
        pointsLinked(e0, e1, groundHeight, squaredDistance, options.clusterHeight) ? 0 : 1);
    const std::array<std::span<const std::int32_t>, 2> cells{
        pointsInCell(input.bins, x1, y1), pointsInCell(input.bins, x + 1, y + 1)};
    const bool shared = cells[0].size() + cells[1].size() >= kSharedClusteringPoints;
    for (const std::span<const std::int32_t> cell : cells)
    {
        for (const std::int32_t index : cell)
        {
            scratch.points.push_back(cloud.points[static_cast<std::size_t>(index)]);
            scratch.pointIndices.push_back(index);
        }
        if (shared)
            appendCellRoots(input, options, field.cellRoots, cell, scratch.runRoots, scratch.cells);
    }

    // Only which entries share a cluster matters below. Many points: the two ends and the
    // layers of each cell (found once per cell) join; a few: all are clustered at once, which
    // costs less than the joins.
    if (shared)
    {
        const std::array<std::size_t, 3> runs{2, cells[0].size(), cells[1].size()};
        clusterInGroups(scratch.points, runs, scratch.runRoots, groundHeight, scratch.labels,
                        squaredDistance, options.clusterHeight, scratch.groups);
    }
    else
        clusterComponents(scratch.points, groundHeight, scratch.labels, squaredDistance,
                          options.clusterHeight, scratch.clusterWork);
    if (scratch.labels[0] == scratch.labels[1])
        return;

    const std::size_t high = highEnd(*ends);
    const Vector3& low = high == 1 ? e0 : e1;

    // The high layer's members by distance to the low end trace the wall.
    nearestInCluster(scratch.labels, scratch.points, scratch.pointIndices, low,
                     scratch.labels[high], scratch.members);
    placeWall(options, *ends, low, boundarySlot(x, y, direction, input.frame.gridSize), scratch,
              wallSlots, walls);
}

BoundaryLine movedTowards(const BoundaryLine& line, const Vector3& low, double distance)
{
    Vector3 normal{line.direction.y, -line.direction.x, 0.0};
    const double len = std::sqrt(normal.x * normal.x + normal.y * normal.y);
    if (!(len > 1e-10))
        return line;
    normal = normal * (1.0 / len);
    const double side = dot(normal, horizontal(low - line.point));
    if (side < 0.0)
        normal = normal * -1.0;
    // At most halfway to the low end: it lies on the lower layer, and nothing says where between
    // the outermost points of the higher one and it that layer ends.
    const double step = std::min(distance, 0.5 * std::abs(side));
    return {line.point + normal * step, line.direction};
}

BoundaryLine fitBoundaryLine(std::span<const Vector3> members, const Vector3& low)
{
    const std::size_t count = members.size();
    const Vector3& nearest = members[0];
    const Vector3 toLow = low - nearest;

    // Without a member towards the low end, the wall passes through the nearest member, square to
    // the way from it to the low end.
    bool memberTowardsLow = false;
    for (std::size_t r = 1; r < count && !memberTowardsLow; ++r)
        memberTowardsLow = dot(horizontal(members[r] - nearest), horizontal(toLow)) > 0.0;
    if (!memberTowardsLow)
        return {nearest, {toLow.y, -toLow.x, 0.0}};

    // Otherwise the supporting line: through two members, no other member strictly on the low
    // end's side, farthest from the low end. The measure is not divided by the pair's horizontal
    // length; the first pair wins among equal measures.
    BoundaryLine line{nearest, members[1] - nearest};
    double best = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
        {
            const Vector3& a = members[i];
            const Vector3 b = members[j] - a;
            const double s = sideOf(a, b, low);
            if (!(std::abs(s) > best))
                continue;
            bool supporting = true;
            for (std::size_t m = 0; m < count && supporting; ++m)
                if (m != i && m != j && sideOf(a, b, members[m]) * s > 0.0)
                    supporting = false;
            if (supporting)
            {
                line = {a, b};
                best = std::abs(s);
            }
        }
    return line;
}

void placeBoundarySample(HermiteSample& slot, const Vector3& e0, const Vector3& e1,
                         const BoundaryLine& line)
{
    const Vector3& p = line.point;
    const Vector3& d = line.direction;
    const Vector3 e = horizontal(e0 - e1);
    const double c = crossZ(d, e);
    // A line (nearly) parallel to the edge, or without horizontal extent, does not cross it.
    if (std::abs(c) / length(e) < 1e-6)
    {
        placeMidpointSample(slot, e0, e1);
        return;
    }

    // Where the line crosses the edge, kept on the segment.
    const double t = crossZ(e0 - p, e1 - p) / c;
    Vector3 crossing = p - d * t;
    if (dot(e0 - crossing, horizontal(e0 - e1)) < 0.0)
        crossing = e0;
    if (dot(e1 - crossing, horizontal(e1 - e0)) < 0.0)
        crossing = e1;
    crossing.z = (e1.z + e0.z) * 0.5;

    // Horizontal unit normal of the line, turned so it has no part towards the higher end.
    Vector3 normal{d.y, -d.x, 0.0};
    const double len = std::sqrt(normal.x * normal.x + normal.y * normal.y);
    if (std::abs(len) > 1e-10)
        normal = {normal.x / len, normal.y / len, normal.z / len};
    if (dot(normal, e0 - e1) * (e0.z - e1.z) > 0.0)
        normal = normal * -1.0;

    slot.position = crossing;
    slot.normal = normal;
}

void placeMidpointSample(HermiteSample& slot, const Vector3& e0, const Vector3& e1)
{
    slot.position = (e0 + e1) * 0.5;
    const bool e0Higher = e1.z < e0.z;
    const Vector3& high = e0Higher ? e0 : e1;
    const Vector3& low = e0Higher ? e1 : e0;
    Vector3 normal = horizontal(low - high);
    const double len = length(normal);
    if (std::abs(len) > 1e-10)
        normal = {normal.x / len, normal.y / len, normal.z / len};
    slot.normal = normal;
}
