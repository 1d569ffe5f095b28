#pragma once

#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"
#include "parallel/scratch_memory.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// Around a mesh vertex, a face whose normal is further than this from the mean normal of the
// faces already sharing a file vertex there gets a vertex of its own, so creases (a wall's
// corner, a ridge) stay sharp while gently curved roofs are shaded smoothly. Roofs and walls
// never share a vertex, being in different primitives.
inline constexpr double kCreaseAngleDegrees = 30.0;

// The two primitives, in file order: the raised surfaces (the surface triangles and the quads
// split in two) and the walls, as triangleKinds tells them apart.
inline constexpr std::size_t kRoofPrimitive = 0;
inline constexpr std::size_t kWallPrimitive = 1;
inline constexpr std::size_t kPrimitiveCount = 2;

// Floats per file vertex: the position (relative to the offset), then the normal, interleaved.
inline constexpr std::size_t kShadedVertexFloats = 6;

// One primitive as a file holds it. Each file vertex stands for a normal group: the faces of the
// primitive around one mesh vertex whose normals lie within kCreaseAngleDegrees of the group's
// mean normal.
struct ShadedPrimitive
{
    Scratch<std::uint32_t> indices; // three per face, into the file vertices
    // kShadedVertexFloats per file vertex: its float position, the mesh vertex minus the offset,
    // and its unit normal, the area-weighted mean of its faces' unit normals (up, 0 0 1, when
    // they leave no direction)
    Scratch<float> vertices;
    std::size_t vertexCount = 0;
    std::array<float, 3> low{}; // bounds of the positions
    std::array<float, 3> high{};
};

// Splits every mesh vertex into one file vertex per normal group of the faces around it and
// fills both primitives. The faces are taken in mesh order (the triangles, each in the primitive
// of its kind, from mesh.triangleKindList when it holds one per triangle, else from
// triangleKinds; then each quad as the roof triangles v0 v1 v2 and v0 v2 v3). A face joins, at
// each corner, the first group of that mesh vertex in its primitive (in the order they were
// made) whose mean normal lies within kCreaseAngleDegrees of the face's (any group when the face
// has no area, a group without a direction any face), else starts a new one. File vertices are
// numbered in the order the faces first use them. A primitive without faces is left empty. Runs on
// the threads for a large mesh (see threadLimit) and gives the same bytes for every thread count.
std::array<ShadedPrimitive, kPrimitiveCount> buildShadedPrimitives(const Mesh& mesh,
                                                                   const Vector3& offset);
