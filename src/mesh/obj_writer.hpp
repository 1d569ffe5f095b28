#pragma once

#include "mesh/atomic_file.hpp" // OutputError
#include "mesh/mesh.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Formats the mesh as Wavefront OBJ text: "#", the vertices with eight decimals, then the
// triangles and quads with 1-based indices. With an offset, a "# offset X Y Z" line follows the
// first one and every vertex is written less the offset.
std::string formatObj(const Mesh& mesh, const std::optional<Vector3>& offset = std::nullopt);

// Writes the mesh to `path` through a temporary file beside it that is synced to the disk and
// renamed into place only once complete (an AtomicFile), so a failure, an interruption or
// a crash never leaves a partial file nor destroys an earlier one. Throws OutputError, before
// anything is created, for a vertex with a coordinate that is not finite, and for any failure
// to write.
void writeObj(const std::filesystem::path& path, const Mesh& mesh,
              const std::optional<Vector3>& offset = std::nullopt);
