#include "quadtree/quadtree.hpp"

#include "cloud/grid_index.hpp"
#include "quadtree/coarser_levels.hpp"
#include "quadtree/finest_level.hpp"

void buildQuadtree(MeshingContext& context, double weight, double errorTolerance,
                   double singularTolerance)
{
    context.weight = weight;
    context.errorTolerance = errorTolerance;
    context.singularTolerance = singularTolerance;

    // A fresh pyramid: level 0 from the samples, then each level from the finished one below.
    context.levels.clear();
    context.levels.resize(static_cast<std::size_t>(context.depth) + 1);
    buildFinestLevel(context);
    for (int level = 1; level <= context.depth; ++level)
        buildCoarserLevel(context, level);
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
