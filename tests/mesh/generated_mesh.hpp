#pragma once

// Meshes of generated scenes for the output tests, made as the tool makes them.

#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <string>
#include <vector>

// The mesh of the scene the generator writes for `args` ("--scene box --seed 1", ...), meshed
// with the default settings: vertices, triangles and their kinds as polygon generation left them.
Mesh meshOfGeneratedScene(const std::vector<std::string>& args);

// A mesh of the given counts with no geometric meaning, large enough to span several of a
// writer's blocks: vertex i at (0.37 i, -0.001 i, i mod 7 + 0.125), triangle and quad i on
// consecutive vertices from i (modulo the vertex count). Needs a vertex when it has a face.
Mesh numberedMesh(std::size_t vertices, std::size_t triangles, std::size_t quads);

// The mesh with `shift` added to every vertex.
Mesh shiftedMesh(Mesh mesh, const Vector3& shift);

// Bounds of the mesh's vertices.
struct VertexBounds
{
    Vector3 min;
    Vector3 max;
};
VertexBounds vertexBounds(const Mesh& mesh);
