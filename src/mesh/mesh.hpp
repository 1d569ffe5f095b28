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

// The output of one input file; vertices in world coordinates.
struct Mesh
{
    std::vector<Vector3> vertexList;
    std::vector<Triangle> triangleList;
    std::vector<Quad> quadList;
};
