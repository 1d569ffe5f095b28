#pragma once

#include "cloud/vector3.hpp"
#include "support/scene_files.hpp"

#include <span>

// How whole the roofs of a mesh are: the share of the input's raised points (z not at
// `groundHeight`) farther than `reach` (horizontally) from every roof triangle of `mesh`, a
// surface triangle (not a wall, see isWall) with a vertex off the ground. With `reach` 0, the
// raised points whose vertical line meets no roof triangle (a point on a triangle's border meets
// it). 0 when no point is raised; the indices must be valid.
double uncoveredShare(const ObjMesh& mesh, std::span<const Vector3> points, double groundHeight,
                      double reach = 0.0);
