#pragma once

#include "mesh/mesh.hpp"

#include <filesystem>
#include <string>

// A mesh that could not be written completely.
struct OutputError
{
    std::string file;
    std::string reason;
};

// Formats the mesh as Wavefront OBJ text: "#", the vertices with eight decimals, then the
// triangles and quads with 1-based indices.
std::string formatObj(const Mesh& mesh);

// Writes the mesh to `path` through a temporary file beside it that is renamed into place only
// once complete, so a failure never leaves a partial file nor destroys an earlier one.
// Throws OutputError.
void writeObj(const std::filesystem::path& path, const Mesh& mesh);
