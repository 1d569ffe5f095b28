#pragma once

#include "cloud/vector3.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <filesystem>
#include <optional>

// The file format of a mesh output.
enum class OutputFormat
{
    Obj,
    Ply, // binary little-endian
    Glb, // glTF 2.0 binary
};

// Writes `mesh` to `path` in `format` through an AtomicFile (never half-written), every vertex
// less `offset`. An OBJ records the offset in a comment line only when one is given; PLY and GLB
// always hold one, (0, 0, 0) when none is given. Throws OutputError naming `path`.
void writeMesh(const std::filesystem::path& path, OutputFormat format, const Mesh& mesh,
               const std::optional<Vector3>& offset = std::nullopt);
