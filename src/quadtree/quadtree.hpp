#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/meshing_options.hpp"
#include "progress/progress.hpp"
#include "quadtree/level_pyramid.hpp"
#include "sampling/sample_field.hpp"

// Builds the whole pyramid: startQuadtree, then finishQuadtree. `progress` hears the share of
// cells built (level 0 holds three quarters of them).
void buildQuadtree(const BinnedCloud& input, const SampleField& field,
                   const MeshingOptions& options, LevelPyramid& pyramid,
                   const Progress& progress = {});

// A fresh pyramid of input.frame.depth + 1 levels with level 0 built from the samples and the
// points under each square, stored only where data is (buildSparseFinestLevel); the coarser
// levels are left empty. Level 0 is the last reader of the
// points, their bins and the samples.
void startQuadtree(const BinnedCloud& input, const SampleField& field,
                   const MeshingOptions& options, LevelPyramid& pyramid,
                   const Progress& progress = {});

// Builds the coarser levels 1 .. depth of a pyramid whose level 0 is built, each from the
// finished level below, deciding which cells are collapsible.
void finishQuadtree(const GridFrame& frame, const MeshingOptions& options, LevelPyramid& pyramid,
                    const Progress& progress = {});
