#pragma once

#include "cloud/vector3.hpp"
#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

// Formats the mesh as binary little-endian PLY: a text header with the comment
// "offset X Y Z" (formatOffset), then element vertex (double x, y, z: each vertex minus `offset`)
// and element face (uchar count, int indices, 0-based): the triangles, then the quads. Adding the
// offset back gives the vertices in the input's coordinates. Each of buildingStarts (ascending
// face numbers) adds the header comment "building_K F": building K (from 1) starts at face F. A
// terrain mesh (a face label per triangle, no quad) gives each face a uchar label after its
// indices (0 terrain, 1 roof, 2 wall, 3 side, 4 base, which "comment label N NAME" lines name).
std::string formatPly(const Mesh& mesh, const Vector3& offset,
                      std::span<const std::size_t> buildingStarts = {});

// Writes formatPly's bytes to `path` through an AtomicFile, the body made and written in blocks of
// about a MiB. Throws OutputError, also when a
// vertex is not finite (nothing is written then).
void writePly(const std::filesystem::path& path, const Mesh& mesh, const Vector3& offset,
              std::span<const std::size_t> buildingStarts = {});
