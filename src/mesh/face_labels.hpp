#pragma once

#include "cloud/terrain_grid.hpp"
#include "mesh/mesh.hpp"

// Labels every triangle of a terrain mesh and puts the triangles in label order (stable, so each
// label keeps the order polygon generation gave it), with triangleKindList when it covers every
// triangle: a triangle with its three vertices on the base (grid.baseHeight) is Base; a wall
// (triangleKinds) is Side when one of its vertices stands on the base, else Wall; a surface
// triangle is Roof when its centroid stands more than grid.roofLift above the terrain under it,
// else Terrain. Fills mesh.faceLabelList.
void labelTerrainFaces(Mesh& mesh, const TerrainGrid& grid);
