#pragma once

#include "cloud/vector3.hpp"

#include <unordered_map>
#include <vector>

// Points sorted into square buckets on x and y, to find how far a query lies from the nearest of
// them: the distance tests of meshes against scans and against each other.
struct NearestPoints
{
    double bucket = 1.0; // the side of the squares
    std::unordered_map<long long, std::vector<Vector3>> cells;

    long long key(long long bx, long long by) const { return bx * 1000003LL + by; }

    void add(const Vector3& p);

    // The smallest 3D distance from `p` to a point in its bucket or the eight around it, or
    // infinity.
    double nearest(const Vector3& p) const;
};
