#include "quadtree/quadtree.hpp"

#include "cloud/grid_index.hpp"
#include "quadtree/coarser_levels.hpp"
#include "quadtree/finest_level.hpp"

#include <cstdint>

void buildQuadtree(MeshingContext& context, double weight, double errorTolerance,
                   double singularTolerance, const Progress& progress)
{
    context.weight = weight;
    context.errorTolerance = errorTolerance;
    context.singularTolerance = singularTolerance;

    // A fresh pyramid: level 0 from the samples, then each level from the finished one below.
    context.levels.clear();
    context.levels.resize(static_cast<std::size_t>(context.depth) + 1);
    buildFinestLevel(context);
    double done = 0.75;
    reportProgress(progress, done);
    for (int level = 1; level <= context.depth; ++level)
    {
        buildCoarserLevel(context, level);
        done += 0.75 / static_cast<double>(std::int64_t{1} << (2 * level));
        reportProgress(progress, done);
    }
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
