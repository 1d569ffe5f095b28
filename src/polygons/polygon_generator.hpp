#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/grid_region.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"
#include "polygons/polygon_walk.hpp"
#include "quadtree/level_pyramid.hpp"

// Walks the leaves of the simplified quadtree: fills the leaf data (each leaf's layersByHeight,
// crease and meshVertexBase), appends the leaf vertices, then the surface and wall
// triangles. The leaves are the collapsible cells reached from the top cell (depth, 0, 0)
// through the children of every other cell. Throws InputError as emitVertices does.
void generatePolygons(PolygonGenerator& generator);
void generatePolygons(const GridFrame& frame, const LevelPyramid& pyramid, Mesh& mesh,
                      bool repair = false, const GridRegion& owned = {});

// The first walk of generatePolygons, from `address` down to its leaves in child order. Each leaf
// gets its entry in the leaf data (prepareLeafData must have sized it) and fills its
// layersByHeight: (layer, vertex z) for every layer, sorted by z ascending, equal heights in
// layer order.
void collectLeafLayers(PolygonGenerator& generator, CellAddress address);

// The walk of generatePolygons after collectLeafLayers, from `address` down to its leaves: each
// leaf without boundary samples takes its crease from the principal axes of its stored QEF factor
// (a padding leaf from that of its level's padding cell), as setLeafCrease does.
void collectLeafAxes(PolygonGenerator& generator, CellAddress address);

// Makes the leaf a crease leaf when it has no boundary samples and its smallest principal value
// is below kCreaseValue: the direction of that value and the middle principal value, which the
// direction's floats must hold exactly. Any other leaf gets creaseValue -1.
void setLeafCrease(LeafLayers& leaf, bool hasBoundary, double middleValue, double leastValue,
                   const Vector3& leastDirection);

// Sizes the generator's leaf data for its pyramid: no leaf reached.
void prepareLeafData(PolygonGenerator& generator);

// For grid point (x, y), the layer at the point of the leaf covering each of the four unit
// squares around it, where the point lies on that leaf's border: the layers the triangle walk
// reads from the leaves it joins there. A slot stays -1 where its square lies outside the grid
// or the point inside the leaf. Found by a descent from the top for each square; for checks.
CornerLayers cornerLayersAt(const PolygonGenerator& generator, int x, int y);

// The second walk of generatePolygons, from `address` down to its leaves in child order. Each
// leaf appends its vertices (world coordinates, layer order) to the mesh and records the index of
// the first in meshVertexBase; a one-layer leaf on the ground adds none and gets -1. Throws
// InputError (with an empty file name) when the vertices outgrow the mesh's 32-bit indices.
void emitVertices(PolygonGenerator& generator, CellAddress address);
