#pragma once

#include "mesh/mesh.hpp"

// Closes the solid of a terrain mesh at its base: every edge used by one triangle whose two
// vertices lie at baseHeight (within kBaseTolerance) is an edge of the outline the border's sides
// leave open there, and each connected outline gets a fan of triangles to one new vertex at the
// middle of its bounds (rounded to a multiple of kBaseCentreStep), wound against the triangle on
// the edge so that the orientation carries over. Appends to triangleKindList (Surface) and
// faceLabelList (Base) when they cover every triangle.
void closeTerrainBase(Mesh& mesh, double baseHeight);

// The lattice of the base fan's centres, in input units: a power of two, which the OBJ's decimals
// write exactly.
inline constexpr double kBaseCentreStep = 1.0 / 16.0;

// How far from the base a vertex may lie and still stand on it.
inline constexpr double kBaseTolerance = 1e-5;
