#include "cloud/bin_points.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/short_sort.hpp"
#include "parallel/thread_limit.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// What the cell of a point depends on, copied out of the frame once so that the hot loops keep
// it in registers.
struct BinGeometry
{
    double minX;
    double minY;
    double g;
    int offsetX;
    int offsetY;
    int countX;
    int countY;
};

BinGeometry binGeometry(const GridFrame& frame)
{
    return {frame.origin.x,    frame.origin.y,   frame.gridLength, frame.gridOffsetX,
            frame.gridOffsetY, frame.cellCountX, frame.cellCountY};
}

// The grid cell of a point: the floor of its quotient less the grid offset, plus one, clamped to
// 1 .. count - 2. Below the origin the floor and the truncation differ, but both end on the
// clamp there.
std::size_t binOf(const Vector3& p, const BinGeometry& grid)
{
    int cy = static_cast<int>(std::floor((p.y - grid.minY) / grid.g)) - grid.offsetY + 1;
    if (cy < 1)
        cy = 1;
    if (cy >= grid.countY - 1)
        cy = grid.countY - 2;
    int cx = static_cast<int>(std::floor((p.x - grid.minX) / grid.g)) - grid.offsetX + 1;
    if (cx < 1)
        cx = 1;
    if (cx >= grid.countX - 1)
        cx = grid.countX - 2;
    return cellIndex(cx, cy, grid.countY);
}

// Points per block of the parallel passes: enough work to outweigh handing a block out.
constexpr std::size_t kBinBlock = std::size_t{1} << 14;

// The counting sort of binPoints on the threads. Counts and places go through atomic counters,
// so a cell receives its points in whatever order the threads reach them; sorting every cell's
// short list afterwards restores the ascending order of the serial sort, so the bins are the
// same for every thread count.
void binInParallel(const PointCloud& cloud, const GridFrame& frame, GridBins& bins,
                   std::size_t cellCount)
{
    const BinGeometry grid = binGeometry(frame);
    const std::size_t pointCount = cloud.points.size();
    const tbb::blocked_range<std::size_t> points(0, pointCount, kBinBlock);

    tbb::parallel_for(points,
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t i = range.begin(); i < range.end(); ++i)
                              std::atomic_ref<std::int32_t>(
                                  bins.offsets[binOf(cloud.points[i], grid) + 1])
                                  .fetch_add(1, std::memory_order_relaxed);
                      });
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        bins.offsets[cell + 1] += bins.offsets[cell];

    std::vector<std::int32_t> next(bins.offsets.begin(), bins.offsets.end() - 1);
    tbb::parallel_for(points,
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t i = range.begin(); i < range.end(); ++i)
                          {
                              const std::size_t cell = binOf(cloud.points[i], grid);
                              const std::int32_t at = std::atomic_ref<std::int32_t>(next[cell])
                                                          .fetch_add(1, std::memory_order_relaxed);
                              bins.indices[static_cast<std::size_t>(at)] =
                                  static_cast<std::int32_t>(i);
                          }
                      });

    // Each cell's few points back into ascending order.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cellCount, kBinBlock),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t cell = range.begin(); cell < range.end(); ++cell)
                          {
                              std::int32_t* first = bins.indices.data() + bins.offsets[cell];
                              sortShortRange(first, bins.indices.data() + bins.offsets[cell + 1]);
                          }
                      });
}

// Cells per point above which the bins store offsets only for the blocks of cells that hold
// points, on grids of at least kSparseCells cells (a smaller grid's offsets cost next to nothing).
constexpr std::size_t kSparseCellsPerPoint = 16;
constexpr std::size_t kSparseCells = std::size_t{1} << 20;

// binPoints over blocks of kCellBlock cells: offsets for the blocks that hold a point only. The
// same cell lists as the serial counting sort, in the same order.
void binInBlocks(const PointCloud& cloud, const BinGeometry& grid, GridBins& bins,
                 std::size_t cellCount)
{
    const std::size_t blocks = (cellCount + kCellBlock - 1) / kCellBlock;
    bins.cellBlocks.assign(blocks, kEmptyCellBlock);
    for (const Vector3& p : cloud.points)
        bins.cellBlocks[binOf(p, grid) / kCellBlock] = 0;
    std::int32_t stored = 0;
    for (std::int32_t& slot : bins.cellBlocks)
        if (slot != kEmptyCellBlock)
            slot = stored++;
    constexpr std::size_t kStride = kCellBlock + 1;
    auto at = [&](std::size_t cell)
    {
        return static_cast<std::size_t>(bins.cellBlocks[cell / kCellBlock]) * kStride +
               cell % kCellBlock;
    };
    bins.offsets.assign(static_cast<std::size_t>(stored) * kStride, 0);
    for (const Vector3& p : cloud.points)
        ++bins.offsets[at(binOf(p, grid)) + 1];
    bins.blockFirst.assign(blocks + 1, 0);
    std::int32_t total = 0;
    for (std::size_t block = 0; block < blocks; ++block)
    {
        bins.blockFirst[block] = total;
        const std::int32_t slot = bins.cellBlocks[block];
        if (slot == kEmptyCellBlock)
            continue;
        std::int32_t* offsets = bins.offsets.data() + static_cast<std::size_t>(slot) * kStride;
        offsets[0] = total;
        for (std::size_t k = 1; k < kStride; ++k)
            offsets[k] += offsets[k - 1];
        total = offsets[kCellBlock];
    }
    bins.blockFirst[blocks] = total;
    std::vector<std::int32_t> next(bins.offsets);
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
        bins.indices[static_cast<std::size_t>(next[at(binOf(cloud.points[i], grid))]++)] =
            static_cast<std::int32_t>(i);
}

} // namespace

void binPoints(const PointCloud& cloud, const GridFrame& frame, GridBins& bins)
{
    const BinGeometry grid = binGeometry(frame);
    const std::size_t cellCount =
        static_cast<std::size_t>(grid.countX) * static_cast<std::size_t>(grid.countY);
    bins.cellCountX = grid.countX;
    bins.cellCountY = grid.countY;

    bins.cellBlocks.clear();
    bins.blockFirst.clear();
    if (cellCount >= kSparseCells && cellCount / kSparseCellsPerPoint > cloud.points.size())
    {
        bins.indices.resize(cloud.points.size());
        binInBlocks(cloud, grid, bins, cellCount);
        return;
    }

    // Counting sort in two passes, so every cell lists its points in ascending index order.
    reserveTouchedPages(bins.offsets, cellCount + 1);
    bins.offsets.assign(cellCount + 1, 0);
    reserveTouchedPages(bins.indices, cloud.points.size());
    bins.indices.resize(cloud.points.size());
    if (threadLimit() > 1 && cloud.points.size() > kBinBlock)
    {
        binInParallel(cloud, frame, bins, cellCount);
        return;
    }
    for (const Vector3& p : cloud.points)
        ++bins.offsets[binOf(p, grid) + 1];
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        bins.offsets[cell + 1] += bins.offsets[cell];
    std::vector<std::int32_t> next(bins.offsets.begin(), bins.offsets.end() - 1);
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
    {
        std::size_t cell = binOf(cloud.points[i], grid);
        bins.indices[static_cast<std::size_t>(next[cell]++)] = static_cast<std::int32_t>(i);
    }
}
