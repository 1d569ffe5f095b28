#pragma once

#include "cloud/grid_region.hpp"
#include "cloud/meshing_context.hpp"
#include "mesh/mesh.hpp"

// A mesh vertex whose z differs from the ground height by strictly less than this lies on the
// ground: a one-layer leaf there adds no vertex, and no surface triangle may use it.
inline constexpr double kGroundTolerance = 1e-5;

// Turns the simplified quadtree of one file into its mesh.
struct PolygonGenerator
{
    MeshingContext* context = nullptr; // not owned
    Mesh mesh;
    // The faces made at a grid point (surface) or along a cell side (walls) whose lower-left grid
    // point, in global indices, lies outside are left out: the share of one tile of a scene.
    GridRegion owned;
};

// Walks the leaves of the simplified quadtree: fills cornerLayers and each leaf's layersByHeight
// and meshVertexBase, appends the leaf vertices, then the surface and wall triangles.
// Reads the finished levels and the point cloud's groundHeight; the leaves are the collapsible
// cells reached from the top cell (depth, 0, 0) through the children of every other cell.
// Throws InputError as emitVertices does.
void generatePolygons(PolygonGenerator& generator);

// The first walk of generatePolygons, from `address` down to its leaves in child order. Each leaf
// writes its layer at every grid point of its border into the cornerLayers slots whose unit
// square lies inside it (cornerLayers must already hold gridSize^2 entries), and fills its
// layersByHeight: (layer, vertex z) for every layer, sorted by z ascending, equal heights in
// layer order.
void collectLeafLayers(PolygonGenerator& generator, CellAddress address);

// The second walk of generatePolygons, from `address` down to its leaves in child order. Each
// leaf appends its vertices (world coordinates, layer order) to the mesh and records the index of
// the first in meshVertexBase; a one-layer leaf on the ground adds none and gets -1. Throws
// InputError (with an empty file name) when the vertices outgrow the mesh's 32-bit indices.
void emitVertices(PolygonGenerator& generator, CellAddress address);
