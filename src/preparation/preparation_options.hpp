#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What the ground of a prepared input becomes: one flat height, or the terrain as measured.
enum class GroundMode
{
    Flat,
    Terrain,
};

// How the points of a LAS, PLY or xyz input are turned into oriented points on a flat ground or
// on the terrain.
struct PreparationOptions
{
    GroundMode Ground = GroundMode::Flat;
    // Terrain: the base of the solid lies this far below the lowest terrain.
    double BaseDepth = 1.0;
    // Terrain: the side of the terrain model's cells (the grid length), and where their corners
    // stand: at multiples of it from (originX, originY) with fixedOrigin, else from the kept
    // points' lower bounds, so that the cells are those of the meshing grid.
    double terrainCellSide = 1.0;
    bool terrainFixedOrigin = false;
    double terrainOriginX = 0.0;
    double terrainOriginY = 0.0;
    // Terrain: a cell of the model without this many kept points close in height is given points
    // of its own (the AcceptNumber of the meshing, the smallest cluster that raises a grid point).
    int AcceptNumber = 4;
    // Terrain: the height within which those kept points must lie (GridLength x RelativeZ, the
    // clustering's height limit).
    double terrainClusterHeight = 0.6;
    // Classes taken as ground and as raised (building) points; other classes are left out.
    std::vector<std::uint8_t> GroundClasses{2};
    std::vector<std::uint8_t> BuildingClasses{6};
    // The ground height; when absent, the median of the ground points' heights rounded to a
    // multiple of GroundHeightStep.
    std::optional<double> GroundHeight;
    // The step the median ground height is rounded to; 0 keeps the median as it is.
    double GroundHeightStep = 0.01;
    // Raised points less than this above the ground height (Terrain: above the terrain under
    // them) are left out.
    double MinHeight = 0.5;
    // The number of nearest raised points (the point itself included) whose principal plane
    // gives a raised point its normal.
    int Neighbours = 12;
    // Without ground or building classes: the points below the GroundPercentile-th percentile of
    // all heights plus GroundThreshold are ground, the rest raised. The threshold covers the
    // slope of the terrain (1.8 m over the LiDAR HD scan) and stays below a storey.
    double GroundPercentile = 5.0;
    double GroundThreshold = 2.0;
};
