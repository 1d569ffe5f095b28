#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "quadtree/level_pyramid.hpp"
#include "sampling/sample_field.hpp"

#include <vector>

// Fills level 0 of pyramid.levels (already sized to depth + 1 levels, depth that of the frame):
// one cell per square of four neighbouring grid points, cell (x, y) at x * 2^depth + y. Reads the
// points and bins of `input` and the samples of `field`. A cell's layers are the clusters
// of its four corner samples, linked directly or through the points binned under the square; each
// layer gets one vertex from the QEF of the corner samples and of the wall samples on the
// square's written edges. Every level-0 cell is collapsible.
void buildFinestLevel(const BinnedCloud& input, const SampleField& field,
                      const MeshingOptions& options, LevelPyramid& pyramid);

// Turns the clustering forest of a level-0 cell (the four corners first, then the points) into
// the corners' layers: layers are numbered in the order the corners, taken in child order, first
// reach them. Shortens `parents` to the four corner layers and returns the layer count (1 .. 4).
int labelCorners(std::vector<int>& parents);
