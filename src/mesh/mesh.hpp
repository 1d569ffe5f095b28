#pragma once

#include "cloud/vector3.hpp"

#include <cstdint>
#include <vector>

// Three 0-based indices into Mesh::vertexList, in the face's vertex order.
struct Triangle
{
    std::int32_t v[3] = {0, 0, 0};
};

// Four 0-based indices into Mesh::vertexList, in the face's vertex order.
struct Quad
{
    std::int32_t v[4] = {0, 0, 0, 0};
};

// What a triangle of the mesh stands for: a part of a roof or other raised surface, or a part of a
// vertical wall between two heights.
enum class TriangleKind : std::uint8_t
{
    Surface = 0,
    Wall = 1,
};

// The output of one input file; vertices in world coordinates.
struct Mesh
{
    std::vector<Vector3> vertexList;
    std::vector<Triangle> triangleList;
    std::vector<Quad> quadList;
    // Parallel to triangleList when filled by polygon generation; a mesh built otherwise (read
    // back from a file, made by hand) may leave it empty, see triangleKinds.
    std::vector<TriangleKind> triangleKindList;
};
