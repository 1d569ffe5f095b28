#pragma once

#include "cloud/grid_anchor.hpp"
#include "cloud/point_cloud.hpp"
#include "polygons/corner_layers.hpp"
#include "quadtree/quadtree_cell.hpp"
#include "sampling/hermite_sample.hpp"

#include <cstdint>
#include <span>
#include <vector>

// The point indices of every grid cell, stored as one array: the points of cell i are
// indices[offsets[i] .. offsets[i + 1]), ascending.
struct CellPoints
{
    std::vector<std::int32_t> offsets; // cell count + 1 entries
    std::vector<std::int32_t> indices; // one entry per point
};

// The processing context of one input file: the grid over the point cloud, the stage
// parameters and every stage's results.
struct MeshingContext
{
    const PointCloud* pointCloud = nullptr; // not owned
    std::int32_t cellCountX = 0;
    std::int32_t cellCountY = 0;
    double gridLength = 1.0;
    // A grid of a fixed origin: grid point (x, y) stands at (gridOriginX + (x + gridOffsetX) g,
    // gridOriginY + (y + gridOffsetY) g), the offsets counting the grid steps from the origin to
    // grid point (0, 0), so that grids of one origin over different parts of a scene place their
    // shared grid points at the same bits. The single-precision QEF data is then relative to
    // (gridOriginX, gridOriginY, groundHeight). Without it the origin is the cloud's boundsMin,
    // the offsets are 0 and the QEF frame is boundsMin.
    bool fixedOrigin = false;
    double gridOriginX = 0.0;
    double gridOriginY = 0.0;
    std::int32_t gridOffsetX = 0;
    std::int32_t gridOffsetY = 0;
    // The coarsest quadtree level whose cells are built and merged; -1 for no bound. With a bound
    // k the pyramid is a forest of independent blocks of 2^k x 2^k grid cells.
    std::int32_t maxLevel = -1;
    CellPoints cellPoints; // grid cell (cx, cy) at cx * cellCountY + cy
    bool topologyTest = true;
    std::int32_t acceptNumber = 4;
    double clusterDistance = 0.0;
    double clusterHeight = 0.0;
    double weight = 1.0;
    double errorTolerance = 1.0;
    double singularTolerance = 0.15;
    std::int32_t depth = 0;
    std::int32_t gridSize = 0;
    std::vector<HermiteSample> surfaceSamples;  // gridSize^2, point (x, y) at x * gridSize + y
    std::vector<HermiteSample> boundarySamples; // 2 gridSize^2 edge slots
    // Parallel to boundarySamples: 1 where a slot was written. A written wall sample may lie at
    // height 0, so the position alone cannot tell an empty slot.
    std::vector<std::uint8_t> boundaryWritten;
    std::vector<std::vector<QuadtreeCell>> levels; // depth + 1 levels, level 0 the finest
    std::vector<CornerLayers> cornerLayers;        // gridSize^2, point (x, y) at x * gridSize + y
};

// World x and y of grid point column x and row y.
inline double gridPointX(const MeshingContext& context, int x)
{
    if (!context.fixedOrigin)
        return context.pointCloud->boundsMin.x + x * context.gridLength;
    return context.gridOriginX + (std::int64_t{x} + context.gridOffsetX) * context.gridLength;
}
inline double gridPointY(const MeshingContext& context, int y)
{
    if (!context.fixedOrigin)
        return context.pointCloud->boundsMin.y + y * context.gridLength;
    return context.gridOriginY + (std::int64_t{y} + context.gridOffsetY) * context.gridLength;
}

// The origin of the QEF's local frame (world coordinates).
inline Vector3 localFrameOrigin(const MeshingContext& context)
{
    if (!context.fixedOrigin)
        return context.pointCloud->boundsMin;
    return {context.gridOriginX, context.gridOriginY, context.pointCloud->groundHeight};
}

// The number of grid cells along one axis for a bounding-box extent: trunc(extent / g) + 3.
// Returns -1 when the count does not fit a 32-bit int.
std::int64_t cellCountFor(double extent, double gridLength);

// The cell counts of a grid over a cloud, -1 along an axis where they do not fit a 32-bit int.
struct GridCounts
{
    std::int64_t x = -1;
    std::int64_t y = -1;
};

// Sets gridLength and, from `anchor`, fixedOrigin, the origin, the grid offsets and maxLevel of
// `context`, and returns the cell counts that cover `cloud` (non-empty). By default these are
// cellCountFor of the bounds' extents. With a fixed origin the first grid point is the one at or
// below boundsMin, moved down to a multiple of 2^maxLevel steps when the level is bounded, so that
// the blocks of every grid of the origin line up; one empty cell lies past the last point.
GridCounts placeGrid(MeshingContext& context, const PointCloud& cloud, double gridLength,
                     const GridAnchor& anchor);

// The points of grid cell (cx, cy); empty when the cell lies outside the grid.
std::span<const std::int32_t> pointsInCell(const MeshingContext& context, int cx, int cy);

// Sorts the points into the grid cells. Requires pointCloud, cellCountX, cellCountY and
// gridLength; fills cellPoints.
void binPoints(MeshingContext& context);
