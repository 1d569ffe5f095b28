#pragma once

#include "mesh/mesh.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// A mesh that could not be written completely.
struct OutputError
{
    std::string file;
    std::string reason;
};

// Formats the mesh as Wavefront OBJ text: "#", the vertices with eight decimals, then the
// triangles and quads with 1-based indices.
std::string formatObj(const Mesh& mesh);

// Writes the mesh to `path` through a temporary file beside it that is synced to the disk and
// renamed into place only once complete, so a failure, an interruption (removeUnfinishedObj) or
// a crash never leaves a partial file nor destroys an earlier one. Throws OutputError, before
// anything is created, for a vertex with a coordinate that is not finite, and for any failure
// to write. One OBJ at a time: the temporary file's path is kept for removeUnfinishedObj.
void writeObj(const std::filesystem::path& path, const Mesh& mesh);

// Writes `text` to `path` the way writeObj writes an OBJ: through a synced temporary file beside
// it, renamed into place once complete. Throws OutputError.
void writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// Removes the temporary file of the OBJ that writeObj is writing, if any. Async-signal-safe: for
// a SIGINT or SIGTERM handler that ends the process.
void removeUnfinishedObj() noexcept;
