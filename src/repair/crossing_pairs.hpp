#pragma once

#include "mesh/mesh.hpp"

#include <cstdint>
#include <vector>

// The triangles of a mesh binned by their bounds over x and y (as they were when binned), for the
// faces near a place.
struct TriangleBins
{
    double minX = 0.0;
    double minY = 0.0;
    double side = 1.0;
    int countX = 1;
    int countY = 1;
    std::vector<std::uint32_t> start; // per cell (x * countY + y), into entries
    std::vector<std::uint32_t> entries;
};

TriangleBins binTriangles(const Mesh& mesh);

// Appends to `out` every triangle whose cells meet the box [minX, maxX] x [minY, maxY], once
// each (`seen` is scratch the size of the triangle list, all false on entry and on return).
void trianglesNear(const TriangleBins& bins, double minX, double minY, double maxX, double maxY,
                   std::vector<bool>& seen, std::vector<std::uint32_t>& out);

// Two triangles of a mesh, by index, first < second.
struct TrianglePair
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    bool operator==(const TrianglePair&) const = default;
};

// Every pair of triangles of `mesh` that cross (trianglesCross), in ascending order. Candidates
// come from a uniform grid over x and y (each triangle in the cells its horizontal bounds cover,
// each pair tested once, in the cell of the lower corner where their bounds meet), then from
// their bounds in three dimensions. On the threads by columns of cells when there are several.
std::vector<TrianglePair> findCrossingPairs(const Mesh& mesh);

// Every pair of triangles of `mesh` without a common vertex (by index) that meet or come closer
// than kNearFaces, in ascending order, found as findCrossingPairs finds its pairs (their bounds
// grown by kNearFaces): what a self-intersection test that skips the triangles around each vertex
// and counts touching reports, with room for its rounding.
std::vector<TrianglePair> findTouchingPairs(const Mesh& mesh);

// Faces without a corner in common closer than this count as touching: a client that reads the
// coordinates in single precision (Open3D) moves them by a few 1e-6 at the sizes of a scan.
inline constexpr double kNearFaces = 1e-4;

// How many corners (vertex indices) two triangles share.
int commonCorners(const Triangle& s, const Triangle& t);

// Whether two faces of a mesh are a defect for a client merging vertices by position: they cross
// (trianglesCross), or, without a corner in common, they meet or come closer than kNearFaces.
bool facesClash(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p,
                const Vector3& q, const Vector3& r, int commonCorners);

// Every pair of triangles of `mesh` that clash (facesClash, corners in common by index), in
// ascending order: the crossing pairs and the touching ones.
std::vector<TrianglePair> findClashingPairs(const Mesh& mesh);
