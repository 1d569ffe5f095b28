#pragma once

#include "mesh/mesh.hpp"

#include <cstdint>
#include <vector>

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

// Every pair of triangles of `mesh` without a common vertex (by index) that meet (trianglesMeet),
// in ascending order, found as findCrossingPairs finds its pairs: what a self-intersection test
// that skips the triangles around each vertex and counts touching reports.
std::vector<TrianglePair> findTouchingPairs(const Mesh& mesh);
