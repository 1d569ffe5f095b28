#pragma once

#include "cloud/vector3.hpp"
#include "formats/mesh_georeference.hpp"
#include "io/errors.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

// The file format of a mesh output.
enum class OutputFormat
{
    Obj,
    Ply, // binary little-endian
    Glb, // glTF 2.0 binary
    // CityJSON 2.0 (.city.json): buildings as solids from the repaired mesh, made and written
    // above the formats (city/), not by writeMesh
    CityJson,
    CityJsonSeq, // CityJSONSeq (.city.jsonl): the same buildings, one feature a line
};

// Writes `mesh` to `path` in `format` through an AtomicFile (never half-written), every vertex
// less `offset`. An OBJ records the offset in a comment line only when one is given; PLY and GLB
// always hold one, (0, 0, 0) when none is given. A GLB also records `georeference` (see
// formatGlb); OBJ and PLY leave the system to a .prj file beside them (writePrj). Throws
// OutputError naming `path`. `buildingStarts` (ascending face numbers, where building K = k + 1
// starts) names the buildings: "o building_K" lines in an OBJ, header comments in a PLY; a GLB
// does not name them. std::logic_error for CityJson and
// CityJsonSeq, which are no mesh formats.
void writeMesh(const std::filesystem::path& path, OutputFormat format, const Mesh& mesh,
               const std::optional<Vector3>& offset = std::nullopt,
               const MeshGeoreference& georeference = {},
               std::span<const std::size_t> buildingStarts = {});

// The .prj file of a mesh output: `meshPath` with its extension replaced by ".prj".
std::filesystem::path prjPathFor(const std::filesystem::path& meshPath);

// Writes the WKT of `crs`, as it stands, into the .prj file of `meshPath` through an AtomicFile,
// when it has one (a system known by its EPSG code only has none: no WKT is made up for it) and
// the mesh is not itself named .prj. Returns whether it wrote. Throws OutputError naming the .prj
// file.
bool writePrj(const std::filesystem::path& meshPath, const CoordinateSystem& crs);
