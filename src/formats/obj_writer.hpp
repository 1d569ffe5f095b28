#pragma once

#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The OBJ text is made and written in blocks of this many vertices or faces (under a MiB of text
// each near the origin, about a MiB at map coordinates), each formatted on its own into a buffer
// that is reused, so the whole text is never held at once.
inline constexpr std::size_t kObjBlockVertices = 16384;
inline constexpr std::size_t kObjBlockFaces = 32768;

// The first lines of the file: "#", then with an offset "# offset X Y Z". Appended to `out`.
void formatObjHeader(const std::optional<Vector3>& offset, std::string& out);

// Appends the "v" lines of vertices [begin, end) of the mesh, each less the offset when given,
// with eight decimals as "%.8f" prints them.
void formatObjVertices(const Mesh& mesh, std::size_t begin, std::size_t end,
                       const std::optional<Vector3>& offset, std::string& out);

// Appends the "f" lines (1-based indices) of faces [begin, end) of the mesh, faces numbered as the
// file holds them: the triangles, then the quads. Before the face buildingStarts[k] (ascending)
// stands the line "o building_K", K = k + 1. A mesh with face labels gets a "g" line naming the
// label before the first triangle of each run of one label (and after each "o" line).
void formatObjFaces(const Mesh& mesh, std::size_t begin, std::size_t end, std::string& out,
                    std::span<const std::size_t> buildingStarts = {});

// The number of faces the file holds: the triangles and the quads.
std::size_t objFaceCount(const Mesh& mesh);

// Formats the mesh as Wavefront OBJ text: "#", the vertices with eight decimals, then the
// triangles and quads with 1-based indices. With an offset, a "# offset X Y Z" line follows the
// first one and every vertex is written less the offset. Faces are named by buildingStarts as in
// formatObjFaces.
std::string formatObj(const Mesh& mesh, const std::optional<Vector3>& offset = std::nullopt,
                      std::span<const std::size_t> buildingStarts = {});

// Writes the mesh to `path`, block by block (kObjBlockVertices, kObjBlockFaces), through a
// temporary file beside it that is synced to the disk and renamed into place only once complete (an
// AtomicFile), so a failure, an interruption or a crash never leaves a partial file nor destroys an
// earlier one. Throws OutputError, before anything is created, for a vertex with a coordinate that
// is not finite, and for any failure to write.
void writeObj(const std::filesystem::path& path, const Mesh& mesh,
              const std::optional<Vector3>& offset = std::nullopt,
              std::span<const std::size_t> buildingStarts = {});
