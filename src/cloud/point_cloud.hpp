#pragma once

#include "cloud/terrain_grid.hpp"
#include "cloud/vector3.hpp"

#include <vector>

// The oriented points of one input file.
struct PointCloud
{
    std::vector<Vector3> points;  // positions, in file order
    std::vector<Vector3> normals; // parallel to points, stored as read (not normalised)
    Vector3 boundsMin{1e10, 1e10, 1e10};
    Vector3 boundsMax{-1e10, -1e10, -1e10};
    double groundHeight = 0.0; // from the last ground line; see ReadReport::hasGround
    // Prepared with Ground=terrain: the ground model, and groundHeight is its baseHeight, below
    // every point. Empty otherwise.
    TerrainGrid terrain;
};

// Grows the cloud's bounds to hold `p`. Strict comparisons: the first point sets both corners
// (the initial bounds are inverted).
inline void extendBounds(PointCloud& cloud, const Vector3& p)
{
    if (p.x < cloud.boundsMin.x)
        cloud.boundsMin.x = p.x;
    if (p.x > cloud.boundsMax.x)
        cloud.boundsMax.x = p.x;
    if (p.y < cloud.boundsMin.y)
        cloud.boundsMin.y = p.y;
    if (p.y > cloud.boundsMax.y)
        cloud.boundsMax.y = p.y;
    if (p.z < cloud.boundsMin.z)
        cloud.boundsMin.z = p.z;
    if (p.z > cloud.boundsMax.z)
        cloud.boundsMax.z = p.z;
}
