#pragma once

#include "cloud/vector3.hpp"
#include "polygons/corner_layers.hpp"

#include <cstdint>
#include <vector>

// Names a quadtree cell: cell (x, y) of level `level` (0 the finest).
struct CellAddress
{
    int level = 0;
    int x = 0;
    int y = 0;
};

// One cell of the quadtree pyramid. A cell has layerCount height layers, one vertex each; all
// vertices of a cell share x and y. Cells refer to each other only through CellAddress.
struct QuadtreeCell
{
    bool collapsible = false; // may stand for its whole square in the mesh
    std::int8_t level = 0;
    bool groundOnly = false; // every corner sample (level 0) or every child lies on the ground
    // Wide enough for any count a merge can produce.
    std::int32_t layerCount = 0;
    std::vector<Vector3> massPoint; // one per layer, relative to boundsMin
    std::vector<Vector3> vertices;  // one per layer, world coordinates
    std::vector<float> qef;         // packed upper-triangular factor, (k+3)(k+4)/2 floats
    // Layer of every grid point the cell covers: (s+1)^2 entries, point (r, c) at r (s+1) + c.
    std::vector<int> gridLayers;
    std::vector<int> layerMap; // per layer, the parent layer it joins
    double qefError = 0.0;     // squared residual of the QEF
    bool hasBoundary = false;
    int meshVertexBase = -1; // mesh index of layer 0, -1 when the cell adds no vertex
    std::vector<LayerHeight> layersByHeight;
    Vector3 principalDirections[3] = {};
    double principalValues[3] = {0.0, 0.0, 0.0}; // descending; cells without boundary only
};
