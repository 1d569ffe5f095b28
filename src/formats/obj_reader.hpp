#pragma once

#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <filesystem>

// Reads an OBJ mesh as the writer of this tool writes it: "v x y z" and "f i j k" (or four
// indices) lines, 1-based, "#" comments; a "# offset X Y Z" line adds the offset back to the
// vertices; "g terrain" (roof, wall, side, base) lines label the triangles after them, and a
// mesh whose every triangle follows one gets faceLabelList. Throws InputError naming the file
// and line for anything else.
Mesh readObjMesh(const std::filesystem::path& path);
