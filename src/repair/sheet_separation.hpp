#pragma once

#include "mesh/mesh.hpp"

// How far apart the sheets that met at one place are moved, and the least they keep: a client
// that merges vertices within a millimetre must still find them apart.
inline constexpr double kSheetGap = 5e-3;
inline constexpr double kLeastSheetGap = 1.5e-3;

// Moves apart the sheets of a mesh that share a place but not a vertex (separateNonManifoldFans
// gives each fan at a non-manifold edge or vertex its own copy of the vertex), so that a client
// merging vertices by position finds every edge with at most two faces and every place with one
// fan. Each copy goes horizontally toward the side its faces take (the sum of the directions from
// the place to its faces' other corners), by kSheetGap or a quarter of its shortest horizontal
// edge, whichever is less (at least kLeastSheetGap). The vertices of one upright column (joined by
// edges that share x and y) move together, so that walls stay upright. Topology and winding are
// left as they are.
void separateSheetsByPosition(Mesh& mesh);
