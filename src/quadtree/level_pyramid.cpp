/*
 * Rebuilds a padding cell on demand by copying its level's shared cell and patching in what
 * depends on its position, so a caller can read stored and padding cells the same way.
 */
#include "quadtree/level_pyramid.hpp"

void paddingCellAt(const LevelPyramid& pyramid, const CellAddress& address, QuadtreeCell& cell)
{
    const PaddingLevel& padding = pyramid.padding.at(static_cast<std::size_t>(address.level));
    cell = padding.cell;
    if (cell.layerCount == 0)
        return; // a cell above a non-collapsible child keeps empty lists
    const auto x = static_cast<std::size_t>(address.x);
    const auto y = static_cast<std::size_t>(address.y);
    // Only x and y are patched; z stays as copied from the shared cell.
    cell.massPoint[0].x = padding.massX.at(x);
    cell.massPoint[0].y = padding.massY.at(y);
    cell.vertices[0].x = padding.vertexX.at(x);
    cell.vertices[0].y = padding.vertexY.at(y);
    cell.gridLayers.assign(cellGridPointCount(1 << address.level), 0);
}

const QuadtreeCell& cellOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn)
{
    // When this fails, the result refers to standIn, which the next call with the same object
    // overwrites.
    if (isStored(pyramid, address))
        return cellAt(pyramid, address);
    paddingCellAt(pyramid, address, standIn);
    return standIn;
}
