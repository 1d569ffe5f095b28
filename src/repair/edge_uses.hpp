#pragma once

#include "mesh/mesh.hpp"

#include <cstdint>
#include <vector>

// One use of an edge by a triangle, keyed by the edge's ends in index order.
struct EdgeUse
{
    std::int32_t low = 0;
    std::int32_t high = 0;
    std::uint32_t triangle = 0;
    std::uint8_t corner = 0; // the triangle runs from corner to corner + 1
    bool forward = true;     // ... which is from low to high
};

inline bool sameEdge(const EdgeUse& a, const EdgeUse& b)
{
    return a.low == b.low && a.high == b.high;
}

// Every use of every edge of `mesh`, in (low, high, triangle, corner) order, which is total (the
// same on every thread count), so that the uses of one edge stand together.
std::vector<EdgeUse> sortedEdgeUses(const Mesh& mesh);
