#pragma once

#include "cloud/grid_anchor.hpp"
#include "cloud/point_cloud.hpp"
#include "cloud/vector3.hpp"

#include <cstdint>

// Where the grid of one file lies and how large it is; every stage reads it, none writes it.
// Grid point (x, y) stands at origin + (x, y) gridLength; grid cell (cx, cy) of the point bins
// covers the square whose lower corner is grid point (cx - 1, cy - 1). The local frame of the
// QEF is relative to origin.
struct GridFrame
{
    Vector3 origin;            // the cloud's boundsMin, world coordinates
    double groundHeight = 0.0; // world z of the ground
    double gridLength = 1.0;
    std::int32_t cellCountX = 0; // grid cells of the bins along x
    std::int32_t cellCountY = 0;
    std::int32_t depth = 0;    // quadtree levels above level 0
    std::int32_t gridSize = 1; // grid points along each side of the square sample grid: 2^depth + 1
    // Grid steps from origin to grid point (0, 0): 0 but on a grid of a fixed origin, where grid
    // point (x, y) stands at origin + (x + gridOffsetX, y + gridOffsetY) gridLength, so that grids
    // of one origin over different parts of a scene place their shared grid points at the same
    // bits. Such a grid has origin (X, Y, groundHeight), which is then the QEF's frame as well.
    bool fixedOrigin = false; // GridOrigin: origin (X, Y, groundHeight), the offsets below
    std::int32_t gridOffsetX = 0;
    std::int32_t gridOffsetY = 0;
    // The coarsest quadtree level whose cells are built and merged; -1 for no bound. With a bound
    // k the pyramid is a forest of independent blocks of 2^k x 2^k grid cells.
    std::int32_t maxLevel = -1;
};

// World x and y of grid point column x and row y.
inline double gridPointX(const GridFrame& frame, int x)
{
    return frame.origin.x + (std::int64_t{x} + frame.gridOffsetX) * frame.gridLength;
}
inline double gridPointY(const GridFrame& frame, int y)
{
    return frame.origin.y + (std::int64_t{y} + frame.gridOffsetY) * frame.gridLength;
}

// The frame of the QEF data of quadtree cell (x, y) of `level`: `frame` itself, but on a grid of
// a fixed origin with a level bound, where it is `frame` with its origin moved to the lower-left
// grid point of the cell's block (z stays the ground height). Every block then keeps its floats
// small however far the scene lies from the origin, and a block has the same frame, to the bit,
// in every grid of that origin. Requires level <= maxLevel there.
inline GridFrame qefFrameOf(const GridFrame& frame, int level, int x, int y)
{
    if (!frame.fixedOrigin || frame.maxLevel < 0)
        return frame;
    const int shift = frame.maxLevel - level;
    GridFrame local = frame;
    local.origin.x = gridPointX(frame, (x >> shift) << frame.maxLevel);
    local.origin.y = gridPointY(frame, (y >> shift) << frame.maxLevel);
    return local;
}

// The cell counts of a grid over a cloud, -1 along an axis where they do not fit a 32-bit int.
struct GridCounts
{
    std::int64_t x = -1;
    std::int64_t y = -1;
};

// Places the grid of `cloud` (non-empty) as `anchor` says: sets origin, groundHeight,
// gridLength, the grid offsets and maxLevel of `frame` (not the cell counts) and returns the cell
// counts that cover the cloud. By default the origin is boundsMin and the counts cellCountFor of
// the bounds' extents. With a fixed origin the first grid point is the one at or below boundsMin,
// moved down to a multiple of 2^maxLevel steps when the level is bounded, so that the blocks of
// every grid of the origin line up; one empty cell lies past the last point.
GridCounts placeGrid(const PointCloud& cloud, double gridLength, const GridAnchor& anchor,
                     GridFrame& frame);

// The number of grid cells along one axis for a bounding-box extent: trunc(extent / g) + 3.
// Returns -1 when the count does not fit a 32-bit int.
std::int64_t cellCountFor(double extent, double gridLength);

// The bit length of m (m >= 1): the number of coarser quadtree levels for m = max cell count - 1.
int depthFor(int m);

// Sets depth and gridSize from the cell counts: the smallest square grid of 2^depth + 1 points
// per side that covers every cell, and with a level bound at least that deep, so that its blocks
// are whole.
void sizeSampleGrid(GridFrame& frame);

// The part of the square grid that is stored. Level-0 cells at x >= cellCountX - 2 (or
// y >= cellCountY - 2) have four ground corners and no points under them, and so have all the
// cells above them that cover only such cells: the padding that rounds the grid up to a power of
// two. Level k stores the columns x < storedColumns(frame, k): every column that touches the data
// and, below the top, every child of such a column of level k + 1 (at most one padding column
// more). The same along y.
std::int32_t storedColumns(const GridFrame& frame, int level);
std::int32_t storedRows(const GridFrame& frame, int level);
