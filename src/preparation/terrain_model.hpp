#pragma once

#include "cloud/terrain_grid.hpp"
#include "cloud/vector3.hpp"

#include <cstdint>
#include <vector>

// How far, in cells, the filling of a cell without ground points looks for measured cells: the
// nearest lies at most kFillReach cells away (Chebyshev), and the surface through the measured
// cells is fitted over a disc of kFillReachFactor times that distance plus kFillMargin cells. A
// cell with no measured one within kFillReach takes the median of all measured cells. The terrain
// model at a cell thus depends only on the ground points within terrainReach cells of it.
inline constexpr int kFillReach = 64;
inline constexpr double kFillReachFactor = 2.0;
inline constexpr double kFillMargin = 2.0;

// The radius, in cells, of the disc around a cell whose ground points decide its height (the
// slope of the first pass reaches one cell further).
inline constexpr int terrainReach()
{
    return 2 * (static_cast<int>(kFillReachFactor * kFillReach + kFillMargin) + 1);
}

// Fills grid.heights for the cells laid out in `grid` (origin, cellSide and counts set): a cell
// holding ground points (`ground`, indices into `positions`) takes the median of their heights,
// each moved to the cell's centre along the slope a first pass of medians gives; every other cell
// the height at its centre of the surface fitted by weighted least squares (weights 1 / d^2 over
// the distance d in cells) to the measured cells around it (see kFillReach): a quadratic where
// they surround the cell, else a plane. A plane through the measured cells is filled exactly.
// Requires `ground` not empty. Runs on every core; the result does not depend on the thread
// count.
void buildTerrainModel(const std::vector<Vector3>& positions,
                       const std::vector<std::int32_t>& ground, TerrainGrid& grid);

// The upward unit normal of the terrain at cell (cx, cy): from the central differences of the
// heights of its neighbours (one-sided at the grid's border).
Vector3 terrainNormal(const TerrainGrid& grid, std::int32_t cx, std::int32_t cy);
