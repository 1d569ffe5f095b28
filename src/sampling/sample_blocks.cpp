#include "sampling/sample_blocks.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/page_touch.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

// The storage a block holds when more than this share of the blocks is occupied: the flat
// array then costs little more, and its readers skip the block table.
constexpr std::size_t kDenseShareDenominator = 2;

} // namespace

void sizeSurfaceSamples(const GridBins& bins, const GridFrame& frame, SampleField& field)
{
    const std::size_t rows = static_cast<std::size_t>(field.rows);
    const std::size_t points = static_cast<std::size_t>(field.columns) * rows;
    const std::size_t blocks = (points + kSampleBlock - 1) / kSampleBlock;
    field.groundFrame = frame;
    std::vector<std::int32_t> marks(blocks, kGroundBlock);
    std::size_t occupied = 0;
    auto mark = [&](std::size_t index)
    {
        std::int32_t& slot = marks[index / kSampleBlock];
        if (slot == kGroundBlock)
            slot = static_cast<std::int32_t>(occupied++);
    };
    const std::size_t cells =
        static_cast<std::size_t>(bins.cellCountX) * static_cast<std::size_t>(bins.cellCountY);
    const auto cellRows = static_cast<std::size_t>(bins.cellCountY);
    for (std::size_t cell = 0; cell < cells; ++cell)
    {
        // A block of the bins without points holds no occupied cell.
        if (!bins.cellBlocks.empty() && cell % kCellBlock == 0 &&
            bins.cellBlocks[cell / kCellBlock] == kEmptyCellBlock)
        {
            cell += kCellBlock - 1;
            continue;
        }
        if (cellOffset(bins, cell) == cellOffset(bins, cell + 1))
            continue;
        {
            const int cx = static_cast<int>(cell / cellRows);
            const int cy = static_cast<int>(cell % cellRows);
            const int lowY = std::max(cy - 2, 0);
            const int highY = std::min(cy + 1, field.rows - 1);
            if (lowY > highY)
                continue;
            for (int x = std::max(cx - 2, 0); x <= std::min(cx + 1, field.columns - 1); ++x)
            {
                mark(gridPointIndex(x, lowY, field.rows));
                mark(gridPointIndex(x, highY, field.rows));
            }
        }
    }
    // Blocks numbered in the order the cells met them: renumber in flat order, so that the
    // stored samples keep the order of the grid points.
    if (occupied * kDenseShareDenominator > blocks)
    {
        field.sampleBlocks.clear();
        reserveTouchedPages(field.surfaceSamples, points);
        field.surfaceSamples.assign(points, HermiteSample{});
        return;
    }
    std::int32_t next = 0;
    for (std::int32_t& slot : marks)
        if (slot != kGroundBlock)
            slot = next++;
    field.sampleBlocks = std::move(marks);
    field.surfaceSamples.assign(occupied * kSampleBlock, HermiteSample{});
}
