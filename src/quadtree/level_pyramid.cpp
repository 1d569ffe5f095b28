#include "quadtree/level_pyramid.hpp"

namespace
{

// paddingCellAt without the grid layers.
void paddingLeafAt(const LevelPyramid& pyramid, const CellAddress& address, QuadtreeCell& cell)
{
    const PaddingLevel& padding = pyramid.padding.at(static_cast<std::size_t>(address.level));
    cell = padding.cell;
    if (cell.layerCount == 0)
        return;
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

const QuadtreeCell& cellOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn)
{
    if (isStored(pyramid, address))
        return cellAt(pyramid, address);
    paddingCellAt(pyramid, address, standIn);
    return standIn;
}

const QuadtreeCell& leafOrPadding(const LevelPyramid& pyramid, const CellAddress& address,
                                  QuadtreeCell& standIn)
{
    if (isStored(pyramid, address))
        return cellAt(pyramid, address);
    paddingLeafAt(pyramid, address, standIn);
    return standIn;
}
