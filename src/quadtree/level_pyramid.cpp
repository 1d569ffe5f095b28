/*
 * Gives read access to a cell of a level whether or not the level stores it, and counts a level's
 * stored cells. A stored cell comes back by reference from its level; for another, the level's one
 * padding cell is copied into the caller's standIn and moved to the asked column and row. That
 * level's padding must be filled before such a read.
 */
#include "quadtree/level_pyramid.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <functional>

namespace
{

// paddingCellAt without the grid layers.
void paddingLeafAt(const LevelPyramid& pyramid, const CellAddress& address, QuadtreeCell& cell)
{
    const PaddingLevel& padding = pyramid.padding.at(static_cast<std::size_t>(address.level));
    cell = padding.cell;
    // Without layers there is no mass point or vertex 0 to move.
    if (cell.layerCount == 0)
        return;
    // x depends on the column alone and y on the row alone, so a level of 1000 by 1000 cells needs
    // 2000 entries, not a million. The heights stay those of the shared cell.
    cell.massPoint[0].x = padding.massX.at(static_cast<std::size_t>(address.x));
    cell.massPoint[0].y = padding.massY.at(static_cast<std::size_t>(address.y));
    cell.vertices[0].x = padding.vertexX.at(static_cast<std::size_t>(address.x));
    cell.vertices[0].y = padding.vertexY.at(static_cast<std::size_t>(address.y));
}

} // namespace

void paddingCellAt(const LevelPyramid& pyramid, const CellAddress& address, QuadtreeCell& cell)
{
    paddingLeafAt(pyramid, address, cell);
    if (cell.layerCount > 0) // a cell above a non-collapsible child keeps empty lists
        cell.gridLayers.assign(cellGridPointCount(1 << address.level), 0);
}

std::size_t storedCellCount(const LevelPyramid& pyramid, int level)
{
    const auto k = static_cast<std::size_t>(level);
    const std::size_t cells =
        static_cast<std::size_t>(pyramid.columns.at(k)) * static_cast<std::size_t>(pyramid.rows[k]);
    if (k >= pyramid.places.size() || pyramid.places[k].blocks.empty())
        return cells;
    // Blocks are allocated whole, so the list's size overcounts: its unused slots hold kNotStored.
    const std::vector<std::uint32_t>& places = pyramid.places[k].places;
    if (places.size() < std::size_t{1} << 20)
        return static_cast<std::size_t>(std::count_if(
            places.begin(), places.end(), [](std::uint32_t place) { return place != kNotStored; }));
    // The body adds to the count passed in, since one running count may pass through several
    // ranges.
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, places.size(), std::size_t{1} << 16), std::size_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::size_t count)
        {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                count += places[i] != kNotStored ? 1 : 0;
            return count;
        },
        std::plus<>());
}

const QuadtreeCell& cellOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn)
{
    if (isStored(pyramid, address))
        return cellAt(pyramid, address);
    paddingCellAt(pyramid, address, standIn);
    return standIn;
}

// Doesn't fill a padding cell's gridLayers; callers that read them need cellOrPadding.
const QuadtreeCell& leafOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn)
{
    const std::vector<QuadtreeCell>& cells =
        pyramid.levels.at(static_cast<std::size_t>(address.level));
    const std::size_t index = storedCellIndex(pyramid, address);
    if (index < cells.size())
        return cells[index];
    paddingLeafAt(pyramid, address, standIn);
    return standIn;
}
