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

// What a face of a terrain mesh shows: the ground, a roof, a wall between two heights, a side of
// the solid along the tile's border, or its bottom.
enum class FaceLabel : std::uint8_t
{
    Terrain = 0,
    Roof = 1,
    Wall = 2,
    Side = 3,
    Base = 4,
};

inline constexpr int kFaceLabelCount = 5;

// The label's name in the files: terrain, roof, wall, side, base.
constexpr const char* faceLabelName(FaceLabel label)
{
    constexpr const char* kNames[kFaceLabelCount] = {"terrain", "roof", "wall", "side", "base"};
    return kNames[static_cast<int>(label)];
}

// The output of one input file; vertices in world coordinates.
struct Mesh
{
    std::vector<Vector3> vertexList;
    std::vector<Triangle> triangleList;
    std::vector<Quad> quadList;
    // Parallel to triangleList when filled by polygon generation; a mesh built otherwise (read
    // back from a file, made by hand) may leave it empty, see triangleKinds.
    std::vector<TriangleKind> triangleKindList;
    // Parallel to triangleList in a terrain mesh (the triangles then stand in label order, each
    // label in one run); empty in a mesh over a flat ground.
    std::vector<FaceLabel> faceLabelList;
};
