#pragma once

#include "cloud/point_cloud.hpp"
#include "polygons/corner_layers.hpp"
#include "quadtree/quadtree_cell.hpp"
#include "sampling/hermite_sample.hpp"

#include <cstdint>
#include <span>
#include <vector>

// The point indices of every grid cell, stored as one array: the points of cell i are
// indices[offsets[i] .. offsets[i + 1]), ascending.
struct CellPoints
{
    std::vector<std::int32_t> offsets; // cell count + 1 entries
    std::vector<std::int32_t> indices; // one entry per point
};

// The processing context of one input file: the grid over the point cloud, the stage
// parameters and every stage's results.
struct MeshingContext
{
    const PointCloud* pointCloud = nullptr; // not owned
    std::int32_t cellCountX = 0;
    std::int32_t cellCountY = 0;
    double gridLength = 1.0;
    CellPoints cellPoints; // grid cell (cx, cy) at cx * cellCountY + cy
    bool topologyTest = true;
    std::int32_t acceptNumber = 4;
    double clusterDistance = 0.0;
    double clusterHeight = 0.0;
    double weight = 1.0;
    double errorTolerance = 1.0;
    double singularTolerance = 0.15;
    std::int32_t depth = 0;
    std::int32_t gridSize = 0;
    std::vector<HermiteSample> surfaceSamples;  // gridSize^2, point (x, y) at x * gridSize + y
    std::vector<HermiteSample> boundarySamples; // 2 gridSize^2 edge slots
    // Parallel to boundarySamples: 1 where a slot was written. A written wall sample may lie at
    // height 0, so the position alone cannot tell an empty slot.
    std::vector<std::uint8_t> boundaryWritten;
    std::vector<std::vector<QuadtreeCell>> levels; // depth + 1 levels, level 0 the finest
    std::vector<CornerLayers> cornerLayers;        // gridSize^2, point (x, y) at x * gridSize + y
};

// The number of grid cells along one axis for a bounding-box extent: trunc(extent / g) + 3.
// Returns -1 when the count does not fit a 32-bit int.
std::int64_t cellCountFor(double extent, double gridLength);

// The points of grid cell (cx, cy); empty when the cell lies outside the grid.
std::span<const std::int32_t> pointsInCell(const MeshingContext& context, int cx, int cy);

// Sorts the points into the grid cells. Requires pointCloud, cellCountX, cellCountY and
// gridLength; fills cellPoints.
void binPoints(MeshingContext& context);
