/*
 * Clusters the points of each grid cell once and keeps the result as one byte per binned point, so
 * later users of a cell can read its layers instead of recomputing them. clusterCells fills that
 * table, cell row by cell row, and appendCellRoots reads it back for one cell or clusters the cell
 * on the spot. Both must see the same bins and options, because the stored roots are addressed by
 * position in the bins' index list.
 */
#include "sampling/cell_clusters.hpp"

#include "cloud/grid_index.hpp"
#include "parallel/page_touch.hpp"
#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"
#include "sampling/height_clustering.hpp"

#include <cstddef>

namespace
{

// The roots of one cell's points, into `roots`.
template <typename Root>
void clusterCell(const BinnedCloud& input, const MeshingOptions& options,
                 std::span<const std::int32_t> cell, Root* roots, CellClusterScratch& scratch)
{
    scratch.points.clear();
    for (const std::int32_t index : cell)
        scratch.points.push_back(input.cloud.points[static_cast<std::size_t>(index)]);
    clusterComponents(scratch.points, input.frame.groundHeight, scratch.parents,
                      options.clusterDistance * options.clusterDistance, options.clusterHeight,
                      scratch.work);
    for (std::size_t i = 0; i < cell.size(); ++i)
        roots[i] = static_cast<Root>(scratch.parents[i]);
}

} // namespace

void clusterCells(const BinnedCloud& input, const MeshingOptions& options,
                  std::vector<std::uint8_t>& cellRoots)
{
    const GridBins& bins = input.bins;
    reserveTouchedPages(cellRoots, bins.indices.size());
    cellRoots.resize(bins.indices.size());
    auto clusterRow = [&](int cx, CellClusterScratch& scratch)
    {
        for (int cy = 0; cy < bins.cellCountY; ++cy)
        {
            const std::span<const std::int32_t> cell = pointsInCell(bins, cx, cy);
            // A cell of exactly 256 points still fits, since its largest root is 255. Slots of
            // fuller cells hold no usable roots, and appendCellRoots skips them by the same bound.
            if (cell.size() > kMaxStoredCellPoints)
                continue;
            // The cell is a view into the bins' index list, so the pointer difference is its slot
            // there. Different cells write different bytes, which lets rows run concurrently.
            const auto first = static_cast<std::size_t>(cell.data() - bins.indices.data());
            clusterCell(input, options, cell, cellRoots.data() + first, scratch);
        }
    };
    if (threadLimit() > 1)
    {
        forRowsInParallel<CellClusterScratch>(bins.cellCountX, {}, clusterRow);
        return;
    }
    CellClusterScratch scratch;
    for (int cx = 0; cx < bins.cellCountX; ++cx)
        clusterRow(cx, scratch);
}

void appendCellRoots(const BinnedCloud& input, const MeshingOptions& options,
                     std::span<const std::uint8_t> cellRoots, std::span<const std::int32_t> cell,
                     std::vector<int>& roots, CellClusterScratch& scratch)
{
    // Remembered as an index because the resize may move the buffer.
    const std::size_t at = roots.size();
    roots.resize(at + cell.size());
    if (cell.empty())
        return;
    if (!cellRoots.empty() && cell.size() <= kMaxStoredCellPoints)
    {
        const auto first = static_cast<std::size_t>(cell.data() - input.bins.indices.data());
        for (std::size_t i = 0; i < cell.size(); ++i)
            roots[at + i] = cellRoots[first + i];
        return;
    }
    clusterCell(input, options, cell, roots.data() + at, scratch);
}
