#pragma once

#include "mesh/mesh.hpp"

// Mends wall strips that cross themselves. A strip between two upright vertex columns is two
// triangles across a diagonal; where the layer the surface takes at one end of the common side
// lies below the other at one column and above it at the other, the two surfaces' edges along
// the strip cross, and the two triangles fold over each other in their plane. Each such strip
// becomes the two triangles that meet at the crossing point (one on each column), and the faces
// on the two crossing edges are split there, so that the surfaces meet at that point as a shared
// vertex. The winding of every face is kept; the new triangles are walls.
void untwistWallStrips(Mesh& mesh);
