#pragma once

#include "mesh/mesh.hpp"

// The mends of a finished mesh that need all of its faces at once, in the order the pipeline
// runs them. Each keeps triangleKindList parallel to triangleList.

// Makes vertices at exactly the same place one vertex (the first in list order), drops the
// triangles that then repeat a vertex, and the vertices no triangle uses. Two layers of one cell
// raised to the ground height, for instance, end at the same place.
void weldCoincidentVertices(Mesh& mesh);

// Closes every boundary of the mesh above the ground: each edge of a single triangle with an end
// more than `margin` from groundHeight gets a wall down to the ground, two triangles to the feet
// of its ends (one vertex at the ground height below each raised vertex, shared by the walls
// that meet there; the vertex on the ground at that place when there is one), wound against the
// triangle so that the edge has two opposite uses. An edge whose ends stand at one horizontal place
// (a wall's side) has no wall below it.
void closeRaisedBoundaries(Mesh& mesh, double groundHeight, double margin);

// Removes the triangles on the same three vertices as another: of those wound one way and those
// wound the other, pairs of one of each go (a sheet with two sides and nothing between them, as a
// closing wall under the open top of a wall makes), and of the rest one stays.
void removeDuplicateFaces(Mesh& mesh);

// Gives every edge at most two triangles: around each vertex, the triangles are grouped into fans
// joined by edges of exactly two triangles wound opposite ways, and every fan beyond the first
// gets its own copy of the vertex. The copies keep the triangles' winding.
void separateNonManifoldFans(Mesh& mesh);
