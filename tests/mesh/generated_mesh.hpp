#pragma once

// Meshes of generated scenes for the output tests, made as the tool makes them.

#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <string>
#include <vector>

// The mesh of the scene the generator writes for `args` ("--scene box --seed 1", ...), meshed
// with the default settings: vertices, triangles and their kinds as polygon generation left them.
Mesh meshOfGeneratedScene(const std::vector<std::string>& args);

// The mesh with `shift` added to every vertex.
Mesh shiftedMesh(Mesh mesh, const Vector3& shift);

// Bounds of the mesh's vertices.
struct VertexBounds
{
    Vector3 min;
    Vector3 max;
};
VertexBounds vertexBounds(const Mesh& mesh);
