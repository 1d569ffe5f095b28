#pragma once

#include "cloud/vector3.hpp"
#include "quadtree/small_list.hpp"

#include <cstdint>

// One cell of the quadtree pyramid. A cell has layerCount height layers, one vertex each; all
// vertices of a cell share x and y. Cells refer to each other only through CellAddress.
struct QuadtreeCell
{
    bool collapsible = false; // may stand for its whole square in the mesh
    std::int8_t level = 0;
    bool groundOnly = false; // every corner sample (level 0) or every child lies on the ground
    // Wide enough for any count a merge can produce.
    std::int32_t layerCount = 0;
    // The short lists hold what a one-layer level-0 cell needs inside the record (most cells of
    // a scene are such); longer ones move to the heap.
    SmallList<Vector3, 1> massPoint; // one per layer, in the QEF's local frame
    SmallList<Vector3, 1> vertices;  // one per layer, world coordinates
    SmallList<float, 10> qef;        // packed upper-triangular factor, (k+3)(k+4)/2 floats
    // Layer of every grid point the cell covers: (s+1)^2 entries, point (r, c) at r (s+1) + c.
    SmallList<int, 4> gridLayers;
    SmallList<int, 2> layerMap; // per layer, the parent layer it joins
    double qefError = 0.0;      // squared residual of the QEF
    bool hasBoundary = false;
};
