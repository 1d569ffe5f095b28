#include "app/memory_guard.hpp"

#include "cloud/grid_frame.hpp"
#include "cloud/grid_index.hpp"
#include "polygons/leaf_mesh_data.hpp"
#include "quadtree/quadtree_cell.hpp"
#include "sampling/hermite_sample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Bytes the allocator takes for a block of `bytes`. glibc adds 8 bytes to a small chunk and
// rounds it up to 16 (32 at least); a large block is mapped in whole pages.
double allocatedBytes(double bytes)
{
    constexpr double kMapThreshold = 128.0 * 1024.0;
    constexpr double kPage = 4096.0;
    if (bytes <= 0.0)
        return 0.0;
    if (bytes >= kMapThreshold)
        return std::ceil((bytes + 16.0) / kPage) * kPage;
    return std::max(32.0, std::ceil((bytes + 8.0) / 16.0) * 16.0);
}

// Cells with more layers than their records hold inline (their short lists move to the heap) and
// the mesh lie where the raised points are. Measured on real scans and generated scenes they take
// from 20 to 125 bytes per grid cell that can hold a raised point; this bound covers them.
constexpr double kPerRaisedCell = 128.0;

// The working lists of the stages (gathered points, clustering forests, QEF workspaces, the
// padding cells being built): a few hundred kilobytes on the scans measured; this bound covers
// them.
constexpr double kWorkingBytes = 1024.0 * 1024.0;

std::string describeBytes(double bytes)
{
    char text[64];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / 1e6));
    return text;
}

} // namespace

double meshingBytes(const GridLayout& layout)
{
    using GridLayers = decltype(QuadtreeCell::gridLayers);
    GridFrame frame;
    frame.cellCountX = static_cast<std::int32_t>(layout.cellCountX);
    frame.cellCountY = static_cast<std::int32_t>(layout.cellCountY);
    frame.depth = layout.depth;
    const double cells =
        static_cast<double>(layout.cellCountX) * static_cast<double>(layout.cellCountY);
    const double points = static_cast<double>(layout.pointCount);
    const double raisedCells = std::min(static_cast<double>(layout.raisedPointCount), cells);
    auto stored = [&](int level)
    {
        return static_cast<double>(storedColumns(frame, level)) *
               static_cast<double>(storedRows(frame, level));
    };

    // Up to level 0: the point bins, the stored surface samples, the walls and level 0. A wall
    // needs a raised end, a raised grid point a raised point in one of its four cells, so there
    // are at most 4 x 4 walls per cell with a raised point; of the two edge slots per grid point,
    // real scans and generated scenes write 2 to 9 %, and a quarter bounds them. The wall lists
    // grow by doubling. The normals are freed before level 0 when the cloud is released.
    const double gridPoints = (static_cast<double>(storedColumns(frame, 0)) + 1.0) *
                              (static_cast<double>(storedRows(frame, 0)) + 1.0);
    const double walls = std::min(0.5 * gridPoints, 16.0 * raisedCells);
    const double wallBytes = sizeof(std::size_t) + sizeof(HermiteSample);
    // The points' cluster roots within their cells, beside the bins.
    const double sampling = allocatedBytes(4.0 * (cells + 1.0)) + allocatedBytes(4.0 * points) +
                            allocatedBytes(points) +
                            allocatedBytes(gridPoints * sizeof(HermiteSample)) +
                            2.0 * allocatedBytes(walls * wallBytes);
    const double finest =
        sampling + allocatedBytes(stored(0) * sizeof(QuadtreeCell)) - layout.releasedNormalBytes;

    // From level 1 to the end of polygon generation: every cell of the levels' rectangles with
    // the heap block of its grid layers (as if every cell held data and were collapsible) and its
    // place, the padding tables, the leaf index and the leaf entries. Leaves do not overlap, so
    // there are at most as many as level-0 cells, plus the padding column and row each level stores
    // beyond them; their list grows by doubling.
    double pyramid = 0.0;
    double leaves = stored(0);
    for (int level = 0; level <= layout.depth; ++level)
    {
        const double levelCells = stored(level);
        leaves += static_cast<double>(storedColumns(frame, level) + storedRows(frame, level));
        pyramid += allocatedBytes(levelCells * sizeof(QuadtreeCell));
        const std::size_t layers = cellGridPointCount(1 << level);
        if (layers > GridLayers::kInlineCount)
            pyramid += levelCells *
                       allocatedBytes(static_cast<double>(GridLayers::heapBlockBytes(layers)));
        pyramid += allocatedBytes(levelCells * 4.0); // leaf index
        pyramid += allocatedBytes(levelCells * 4.0); // places
        pyramid += 4.0 * allocatedBytes(2.0 * std::ldexp(1.0, layout.depth - level) * 8.0);
    }
    // The padding cell of the top level is built with its four children, grid layers and all.
    pyramid += 5.0 * allocatedBytes(static_cast<double>(
                         GridLayers::heapBlockBytes(cellGridPointCount(1 << layout.depth))));
    pyramid += allocatedBytes(2.0 * leaves * sizeof(LeafLayers));

    pyramid -= layout.releasedNormalBytes + layout.releasedPointBytes;

    // Cells with several layers and the mesh, and the stages' working lists.
    return std::max({sampling, finest, pyramid}) + kPerRaisedCell * raisedCells + kWorkingBytes;
}

double pointCloudBytes(std::size_t pointCapacity, std::size_t normalCapacity)
{
    return allocatedBytes(static_cast<double>(pointCapacity) * sizeof(Vector3)) +
           allocatedBytes(static_cast<double>(normalCapacity) * sizeof(Vector3));
}

std::optional<std::string> memoryShortfall(double neededBytes, const MemoryRoom& room)
{
    struct Limit
    {
        std::optional<double> bytes;
        const char* where;
    };
    const Limit limits[] = {
        {room.available, "of memory are available"},
        {room.cgroup, "are left under the cgroup's memory limit"},
        {room.addressSpace, "are left under the address-space limit (ulimit -v)"},
    };
    const Limit* tightest = nullptr;
    for (const Limit& limit : limits)
        if (limit.bytes && (!tightest || *limit.bytes < *tightest->bytes))
            tightest = &limit;
    if (!tightest || neededBytes <= *tightest->bytes)
        return std::nullopt;
    return "meshing it needs about " + describeBytes(neededBytes) + ", and " +
           describeBytes(*tightest->bytes) + " " + tightest->where;
}
