#include "quadtree/quadtree.hpp"
#include "cloud/grid_index.hpp"

void buildQuadtree(MeshingContext& context, double weight, double errorTolerance,
                   double singularTolerance)
{
    context.weight = weight;
    context.errorTolerance = errorTolerance;
    context.singularTolerance = singularTolerance;
}

QuadtreeCell& cellAt(MeshingContext& context, const CellAddress& address)
{
    return context.levels.at(
        address.level)[quadtreeCellIndex(address.x, address.y, context.depth, address.level)];
}

const QuadtreeCell& cellAt(const MeshingContext& context, const CellAddress& address)
{
    return context.levels.at(
        address.level)[quadtreeCellIndex(address.x, address.y, context.depth, address.level)];
}
