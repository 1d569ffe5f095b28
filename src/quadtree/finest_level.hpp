#pragma once

#include "cloud/binned_cloud.hpp"
#include "cloud/meshing_options.hpp"
#include "quadtree/level_pyramid.hpp"
#include "sampling/sample_field.hpp"

#include <vector>

// Lays out `pyramid` for input.frame (depth + 1 levels, the stored columns and rows of each) and
// fills its level 0: one cell per stored square of four neighbouring grid points. Reads the
// points and bins of `input` and the samples of `field`. A cell's layers are the clusters
// of its four corner samples, linked directly or through the points binned under the square; each
// layer gets one vertex from the QEF of the corner samples and of the wall samples on the
// square's written edges. Every level-0 cell is collapsible.
void buildFinestLevel(const BinnedCloud& input, const SampleField& field,
                      const MeshingOptions& options, LevelPyramid& pyramid);

// buildFinestLevel for a pyramid that stores only where the data is: the cells that hold data
// (a point under them, a corner sample off its ground place or a wall sample on a side, or such
// a cell below them), the top, and every child of the top or of a cell that holds data. Fills
// pyramid.places; the cells left out are the padding cells of their level, which
// buildPaddingLevels gives, so the memory and time of the levels grow with the cells that hold
// data and not with the bounding box.
void buildSparseFinestLevel(const BinnedCloud& input, const SampleField& field,
                            const MeshingOptions& options, LevelPyramid& pyramid);

// Turns the clustering forest of a level-0 cell (the four corners first, then the points) into
// the corners' layers: layers are numbered in the order the corners, taken in child order, first
// reach them. Shortens `parents` to the four corner layers and returns the layer count (1 .. 4).
int labelCorners(std::vector<int>& parents);

// Sizes the levels of `pyramid` for `frame` and sets the stored columns and rows of each level
// (storedColumns, storedRows), every cell of them stored (no places); the cells are left as
// they are.
void layOutPyramid(const GridFrame& frame, LevelPyramid& pyramid);

// The level-0 padding cell (x, y): four ground corners where the grid puts them, no point, no
// wall, built as every level-0 cell is.
void buildPaddingLeaf(const GridFrame& frame, const MeshingOptions& options, int x, int y,
                      QuadtreeCell& cell);
