#pragma once

#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How a client that merges vertices by position sees a mesh: one vertex per place.

// For each vertex, the first vertex (in list order) of its class: the vertices at exactly its
// place when `distance` is 0, else those joined to it by a chain of vertices at most `distance`
// apart (Euclidean).
std::vector<std::int32_t> positionClasses(std::span<const Vector3> vertices, double distance);

// For each of `vertices`, whether it stands at one of `places` (exactly).
std::vector<bool> onPlaces(std::span<const Vector3> vertices, std::span<const Vector3> places);

// `mesh` with the vertices of each class of positionClasses(mesh.vertexList, distance) made one
// (at the place of the class's first vertex), the vertices no triangle uses dropped, and the
// triangles that then repeat a vertex dropped; `collapsed`, when given, counts those. Quads are
// left out; triangleKindList follows triangleList when it is parallel to it.
Mesh mergedByPosition(const Mesh& mesh, double distance, std::size_t* collapsed = nullptr);
