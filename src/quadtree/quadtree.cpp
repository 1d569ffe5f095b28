/*
 * Runs the pyramid build in two stages that share only the pyramid, so the input points and
 * samples are needed just for the first; finishQuadtree must follow startQuadtree.
 */
#include "quadtree/quadtree.hpp"

#include "quadtree/coarser_levels.hpp"
#include "quadtree/finest_level.hpp"

#include <cstdint>

void buildQuadtree(const BinnedCloud& input, const SampleField& field,
                   const MeshingOptions& options, LevelPyramid& pyramid, const Progress& progress)
{
    startQuadtree(input, field, options, pyramid, progress);
    finishQuadtree(input.frame, options, pyramid, progress);
}

void startQuadtree(const BinnedCloud& input, const SampleField& field,
                   const MeshingOptions& options, LevelPyramid& pyramid, const Progress& progress)
{
    // A fresh pyramid: level 0 from the samples where they hold data, then each level from the
    // finished one below.
    pyramid = LevelPyramid{};
    buildSparseFinestLevel(input, field, options, pyramid);
    reportProgress(progress, 0.75);
}

void finishQuadtree(const GridFrame& frame, const MeshingOptions& options, LevelPyramid& pyramid,
                    const Progress& progress)
{
    buildPaddingLevels(frame, options, pyramid);
    double done = 0.75;
    // Ascending order matters, since each level reads the one below; at depth 0 nothing runs or is
    // reported.
    for (int level = 1; level <= pyramid.depth; ++level)
    {
        buildCoarserLevel(frame, options, pyramid, level);
        // Each level has a quarter of the cells below it: 0.75, 0.9375, 0.984375, approaching 1.
        // The 64-bit shift holds from level 16 on, where int would overflow.
        done += 0.75 / static_cast<double>(std::int64_t{1} << (2 * level));
        reportProgress(progress, done);
    }
}
