#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/meshing_options.hpp"
#include "quadtree/level_pyramid.hpp"

#include <vector>

// Builds level k (1 .. depth) of pyramid.levels from the finished level k - 1. A cell is
// collapsible when its four children are, the layers joined across the children's seams keep the
// structure the children show at their corners, and the merged QEF's error is below
// options.errorTolerance^2. A cell with a non-collapsible child is left with empty lists. Only
// the stored cells are built; a stored cell that covers padding only is the level's padding cell
// there (the padding of every level must be built first).
void buildCoarserLevel(const GridFrame& frame, const MeshingOptions& options, LevelPyramid& pyramid,
                       int level);

// Fills pyramid.padding, level by level: the cell every padding cell of the level is, from
// four padding cells of the level below, and the mass point and vertex of each of its columns
// and rows. Needs the layout of the pyramid (layOutPyramid).
void buildPaddingLevels(const GridFrame& frame, const MeshingOptions& options,
                        LevelPyramid& pyramid);

// Working memory of mergeLayers, reused across the cells of a level.
struct LayerMergeScratch
{
    std::vector<int> parents;
    std::vector<int> labels;
};

// Joins the children's layers of the cell at `parent` wherever they meet on a seam grid point and
// numbers the joined layers. Fills the parent's gridLayers (its border: 4 2^level entries) and each
// child's layerMap; returns the parent's layer count.
int mergeLayers(LevelPyramid& pyramid, const CellAddress& parent, LayerMergeScratch& scratch);
int mergeLayers(LevelPyramid& pyramid, const CellAddress& parent);

// The topology test of a cell whose gridLayers and children's layerMap mergeLayers has filled:
// no saddle on the corners of the cell or of a child, corners in different layers of a child stay
// in different layers of the cell, every side midpoint shares a layer with one of its side's ends
// and the centre shares one with a corner. Always true when `topologyTest` is off.
bool topologySafe(const LevelPyramid& pyramid, const CellAddress& parent, bool topologyTest = true);
