#pragma once

#include "cloud/grid_frame.hpp"
#include "cloud/grid_region.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"
#include "polygons/polygon_walk.hpp"
#include "quadtree/level_pyramid.hpp"

// Walks the leaves of the simplified quadtree: fills the leaf data (cornerLayers, each leaf's
// layersByHeight, crease and meshVertexBase), appends the leaf vertices, then the surface and wall
// triangles. The leaves are the collapsible cells reached from the top cell (depth, 0, 0)
// through the children of every other cell. Throws InputError as emitVertices does.
void generatePolygons(PolygonGenerator& generator);
void generatePolygons(const GridFrame& frame, const LevelPyramid& pyramid, Mesh& mesh,
                      bool repair = false, const GridRegion& owned = {});

// The first walk of generatePolygons, from `address` down to its leaves in child order. Each leaf
// writes its layer at every grid point of its border into the cornerLayers slots whose unit
// square lies inside it (prepareLeafData must have sized the leaf data), and fills its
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

// Sizes the generator's leaf data for its pyramid: every corner slot unwritten, no leaf.
void prepareLeafData(PolygonGenerator& generator);

// The second walk of generatePolygons, from `address` down to its leaves in child order. Each
// leaf appends its vertices (world coordinates, layer order) to the mesh and records the index of
// the first in meshVertexBase; a one-layer leaf on the ground adds none and gets -1. Throws
// InputError (with an empty file name) when the vertices outgrow the mesh's 32-bit indices.
void emitVertices(PolygonGenerator& generator, CellAddress address);
