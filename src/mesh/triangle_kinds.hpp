#pragma once

#include "mesh/mesh.hpp"

#include <vector>

// The kind of every triangle of the mesh, parallel to triangleList: the mesh's own
// triangleKindList when it covers every triangle, otherwise found from the geometry: a triangle
// whose three vertices stand at fewer than three distinct horizontal positions (so one of its
// edges is vertical) is a wall, any other a surface. The two agree on polygon generation's
// meshes; the geometric rule serves meshes read back from a file.
std::vector<TriangleKind> triangleKinds(const Mesh& mesh);
