#pragma once

#include "cloud/vector3.hpp"

#include <span>
#include <vector>

// Fills `normals` with one unit normal per entry of `positions`: the direction of least spread
// (principal component analysis) of its `neighbours` nearest entries of `positions` by 3D
// distance, itself included, with ties in distance broken by the lower index. Each normal points
// upward (nz >= 0). A point with fewer than three entries to draw on, or whose neighbours all
// coincide, gets (0, 0, 1). Runs on every core; the result does not depend on the thread count.
void estimateNormals(const std::vector<Vector3>& positions, int neighbours,
                     std::vector<Vector3>& normals);

// The same into `normals`, of as many entries as `positions`, every one written; the storage of
// a larger cloud can hold both.
void estimateNormalsInto(std::span<const Vector3> positions, int neighbours,
                         std::span<Vector3> normals);
