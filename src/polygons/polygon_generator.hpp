#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/grid_region.hpp"
#include "mesh/mesh.hpp"
#include "polygons/leaf_mesh_data.hpp"
#include "quadtree/level_pyramid.hpp"

// A mesh vertex whose z differs from the ground height by strictly less than this lies on the
// ground: a one-layer leaf there adds no vertex, and no surface triangle may use it.
inline constexpr double kGroundTolerance = 1e-5;

// Turns the simplified quadtree of one file into its mesh: reads the pyramid and the frame (its
// groundHeight), writes its own leaf data and the mesh.
struct PolygonGenerator
{
    const GridFrame* frame = nullptr;      // not owned
    const LevelPyramid* pyramid = nullptr; // not owned
    LeafMeshData leaves;
    Mesh mesh;
    // Mend the defects the walk would make: split surface quads along the diagonal that keeps
    // both triangles facing up, leave out triangles with two coincident corners.
    bool repair = false;
    // The faces made at a grid point (surface) or along a cell side (walls) whose lower-left grid
    // point, in global indices (local plus the frame's grid offsets), lies outside are left out:
    // the share of one tile of a scene.
    GridRegion owned;
};

// Walks the leaves of the simplified quadtree: fills the leaf data (cornerLayers, each leaf's
// layersByHeight and meshVertexBase), appends the leaf vertices, then the surface and wall
// triangles. The leaves are the collapsible cells reached from the top cell (depth, 0, 0)
// through the children of every other cell. Throws InputError as emitVertices does.
void generatePolygons(PolygonGenerator& generator);
void generatePolygons(const GridFrame& frame, const LevelPyramid& pyramid, Mesh& mesh,
                      bool repair = false, const GridRegion& owned = {});

// The leaf data of the leaf at `address`, which collectLeafLayers has reached.
const LeafLayers& leafAt(const PolygonGenerator& generator, const CellAddress& address);

// The first walk of generatePolygons, from `address` down to its leaves in child order. Each leaf
// writes its layer at every grid point of its border into the cornerLayers slots whose unit
// square lies inside it (prepareLeafData must have sized the leaf data), and fills its
// layersByHeight: (layer, vertex z) for every layer, sorted by z ascending, equal heights in
// layer order.
void collectLeafLayers(PolygonGenerator& generator, CellAddress address);

// Sizes the generator's leaf data for its pyramid: every corner slot unwritten, no leaf.
void prepareLeafData(PolygonGenerator& generator);

// The second walk of generatePolygons, from `address` down to its leaves in child order. Each
// leaf appends its vertices (world coordinates, layer order) to the mesh and records the index of
// the first in meshVertexBase; a one-layer leaf on the ground adds none and gets -1. Throws
// InputError (with an empty file name) when the vertices outgrow the mesh's 32-bit indices.
void emitVertices(PolygonGenerator& generator, CellAddress address);
