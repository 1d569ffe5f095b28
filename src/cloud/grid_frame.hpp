#pragma once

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
};

// The number of grid cells along one axis for a bounding-box extent: trunc(extent / g) + 3.
// Returns -1 when the count does not fit a 32-bit int.
std::int64_t cellCountFor(double extent, double gridLength);

// The bit length of m (m >= 1): the number of coarser quadtree levels for m = max cell count - 1.
int depthFor(int m);

// Sets depth and gridSize from the cell counts: the smallest square grid of 2^depth + 1 points
// per side that covers every cell.
void sizeSampleGrid(GridFrame& frame);

// The part of the square grid that is stored. Level-0 cells at x >= cellCountX - 2 (or
// y >= cellCountY - 2) have four ground corners and no points under them, and so have all the
// cells above them that cover only such cells: the padding that rounds the grid up to a power of
// two. Level k stores the columns x < storedColumns(frame, k): every column that touches the data
// and, below the top, every child of such a column of level k + 1 (at most one padding column
// more). The same along y.
std::int32_t storedColumns(const GridFrame& frame, int level);
std::int32_t storedRows(const GridFrame& frame, int level);
