#pragma once

#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <cstdint>
#include <filesystem>
#include <unordered_map>

// Drops the vertices no triangle or quad uses and renumbers the faces; the kept vertices keep
// their order.
void dropUnusedVertices(Mesh& mesh);

// Puts the mesh in an order of its places alone: the vertices by position (x, then y, then z),
// each triangle from its least vertex on (its winding kept), the triangles by their vertices;
// triangleKindList and faceLabelList follow when they are parallel to triangleList, quads are
// left out. The same
// triangles between the same vertex bits then give the same mesh however they were listed (tiles
// joined, or one whole run).
void sortByPosition(Mesh& mesh);

// Meshes joined into one, vertices at the very same position (every bit of x, y and z) welded.
struct MeshMerge
{
    Mesh mesh;
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> byPosition; // hash to vertices
};

// Appends `part` to `merge.mesh`, each of its vertices welded to an earlier vertex at the same
// position; its kinds and labels while every part so far brought them for all its triangles.
void appendWelded(MeshMerge& merge, const Mesh& part);
