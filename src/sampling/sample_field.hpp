#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/grid_index.hpp"
#include "sampling/hermite_sample.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// What the surface samples found around raised points, counted beside them (the samples do not
// depend on it): the grid points with a raised point (z not at the ground height) in one of their
// four cells, and those of them put on the ground for want of a cluster of acceptNumber members in
// each cell (a cell without points counts as one without a cluster). When most raised grid
// points want a cluster, the raised points are too sparse for the grid.
struct SurfaceCensus
{
    std::size_t raisedGridPoints = 0;
    std::size_t unclusteredGridPoints = 0; // of raisedGridPoints
};

// The Hermite data of one file: a surface sample at every grid point that can touch the data and
// a wall sample on each grid edge that crosses a height step. Written by the sampling stage, read
// by level 0 only. Grid points at x >= columns or y >= rows are not stored: their four cells
// hold no points, so they lie on the ground, and no wall runs between two of them.
struct SampleField
{
    std::int32_t columns = 0; // stored grid points along x
    std::int32_t rows = 0;    // stored grid points along y
    // The surface samples. Without sampleBlocks: columns * rows, point (x, y) at x * rows + y.
    // With them: in blocks of kSampleBlock grid points of that order, block b at
    // sampleBlocks[b] * kSampleBlock, and no block where sampleBlocks[b] is kGroundBlock: each
    // of its grid points lies on the ground (groundFrame places it). Read through surfaceSample.
    std::vector<HermiteSample> surfaceSamples;
    std::vector<std::int32_t> sampleBlocks;
    GridFrame groundFrame;
    // The written wall samples only, by ascending slot: wallSlots[i] is the boundarySlot(x, y,
    // direction, gridSize) of boundarySamples[i]. A wall sample may lie at height 0, so the
    // position alone could not tell an empty slot.
    std::vector<std::size_t> wallSlots;
    std::vector<HermiteSample> boundarySamples;
    // Parallel to the bins' indices: each point's cluster root within its own cell (see
    // clusterCells), shared by the grid points, edges and level-0 cells around the cell; cells
    // of more than 255 points are left out. Empty in a field filled by hand; the readers then
    // cluster each such cell themselves.
    std::vector<std::uint8_t> cellRoots;
    // Per stored level-0 cell (x, y), at x * (rows - 1) + y: the layers of its four corners as
    // cornerLayersOver packs them, found by the walls' sweep from the cells' shared layers. Empty
    // in a field filled by hand; level 0 then clusters its corners itself.
    std::vector<std::uint8_t> cornerLayers;
    SurfaceCensus census; // filled by sampleSurface
};

// Grid points of one block of stored surface samples, and a block that stores none.
inline constexpr std::size_t kSampleBlock = 256;
inline constexpr std::int32_t kGroundBlock = -1;

// The stored surface sample of grid point `index` (gridPointIndex(x, y, rows)), null when its
// block is not stored.
inline HermiteSample* storedSample(SampleField& field, std::size_t index)
{
    if (field.sampleBlocks.empty())
        return &field.surfaceSamples[index];
    const std::int32_t block = field.sampleBlocks[index / kSampleBlock];
    if (block == kGroundBlock)
        return nullptr;
    return &field.surfaceSamples[static_cast<std::size_t>(block) * kSampleBlock +
                                 index % kSampleBlock];
}

// Whether grid point (x, y) lies in a block not stored, and so on the ground.
inline bool inGroundBlock(const SampleField& field, int x, int y)
{
    return !field.sampleBlocks.empty() &&
           field.sampleBlocks[gridPointIndex(x, y, field.rows) / kSampleBlock] == kGroundBlock;
}

// The first row from y on whose grid point of column x lies in a stored block (field.rows when
// none does): y itself when (x, y) is stored or there are no blocks. With `andNext` the same for
// columns x and x + 1 together.
inline int groundRunEnd(const SampleField& field, int x, int y, bool andNext = false)
{
    if (field.sampleBlocks.empty())
        return y;
    const auto rows = static_cast<std::size_t>(field.rows);
    const std::size_t columnStart = static_cast<std::size_t>(x) * rows;
    std::size_t index = columnStart + static_cast<std::size_t>(y);
    while (index < columnStart + rows && field.sampleBlocks[index / kSampleBlock] == kGroundBlock)
        index = (index / kSampleBlock + 1) * kSampleBlock;
    const int end = static_cast<int>(std::min(index, columnStart + rows) - columnStart);
    return andNext && end > y ? std::min(end, groundRunEnd(field, x + 1, y)) : end;
}

// The ground sample of grid point (x, y), as the sampling stage writes it.
inline HermiteSample groundSample(const GridFrame& frame, int x, int y)
{
    return {{gridPointX(frame, x), gridPointY(frame, y), frame.groundHeight}, {0.0, 0.0, 1.0}};
}

// The surface sample of grid point (x, y): the stored one, or the ground sample of a grid point
// whose block is not stored.
inline HermiteSample surfaceSample(const SampleField& field, int x, int y)
{
    const std::size_t index = gridPointIndex(x, y, field.rows);
    if (field.sampleBlocks.empty())
        return field.surfaceSamples[index];
    const std::int32_t block = field.sampleBlocks[index / kSampleBlock];
    if (block == kGroundBlock)
        return groundSample(field.groundFrame, x, y);
    return field
        .surfaceSamples[static_cast<std::size_t>(block) * kSampleBlock + index % kSampleBlock];
}

// The same by the grid point's index, gridPointIndex(x, y, rows).
inline HermiteSample surfaceSample(const SampleField& field, std::size_t index)
{
    if (field.sampleBlocks.empty())
        return field.surfaceSamples[index];
    const std::int32_t block = field.sampleBlocks[index / kSampleBlock];
    if (block == kGroundBlock)
    {
        const auto rows = static_cast<std::size_t>(field.rows);
        return groundSample(field.groundFrame, static_cast<int>(index / rows),
                            static_cast<int>(index % rows));
    }
    return field
        .surfaceSamples[static_cast<std::size_t>(block) * kSampleBlock + index % kSampleBlock];
}

// The index into boundarySamples of the wall sample of `slot`, -1 when none was written. Needs
// wallSlots in ascending order (sampleBoundaries leaves them so).
inline std::ptrdiff_t wallIndex(const SampleField& field, std::size_t slot)
{
    const auto found = std::lower_bound(field.wallSlots.begin(), field.wallSlots.end(), slot);
    return found != field.wallSlots.end() && *found == slot ? found - field.wallSlots.begin() : -1;
}
