/*
 * Finds one cell's point indices as an uncopied view, valid only until bins.indices is
 * reallocated.
 */
#include "cloud/grid_bins.hpp"

#include "cloud/grid_index.hpp"

std::span<const std::int32_t> pointsInCell(const GridBins& bins, int cx, int cy)
{
    // Both axes need the check: cy == cellCountY would otherwise index cell (cx + 1, 0).
    if (cx < 0 || cx >= bins.cellCountX || cy < 0 || cy >= bins.cellCountY)
        return {};
    std::size_t cell = cellIndex(cx, cy, bins.cellCountY);
    std::size_t first = static_cast<std::size_t>(cellOffset(bins, cell));
    std::size_t last = static_cast<std::size_t>(cellOffset(bins, cell + 1));
    return std::span<const std::int32_t>(bins.indices.data() + first, last - first);
}
