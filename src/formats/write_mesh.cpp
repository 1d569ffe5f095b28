/*
 * Hands a finished mesh to the writer of its format, and puts a coordinate system's WKT into a
 * .prj file beside the mesh.
 */
#include "formats/write_mesh.hpp"

#include "formats/glb_writer.hpp"
#include "formats/obj_writer.hpp"
#include "formats/ply_writer.hpp"
#include "io/atomic_file.hpp"

#include <stdexcept>

void writeMesh(const std::filesystem::path& path, OutputFormat format, const Mesh& mesh,
               const std::optional<Vector3>& offset, const MeshGeoreference& georeference,
               std::span<const std::size_t> buildingStarts)
{
    switch (format)
    {
    case OutputFormat::Obj:
        writeObj(path, mesh, offset, buildingStarts);
        return;
    case OutputFormat::Ply:
        // A missing offset becomes (0, 0, 0) here, while the OBJ writer gets the optional itself
        // and can tell "none" from zero.
        writePly(path, mesh, offset.value_or(Vector3{}), buildingStarts);
        return;
    case OutputFormat::Glb:
        writeGlb(path, mesh, offset.value_or(Vector3{}), georeference, buildingStarts);
        return;
    // Both leave the switch for the throw below, before any file is touched.
    case OutputFormat::CityJson:
    case OutputFormat::CityJsonSeq:
        break;
    }
    throw std::logic_error("writeMesh: a city model is written by writeCityJson");
}

std::filesystem::path prjPathFor(const std::filesystem::path& meshPath)
{
    return std::filesystem::path(meshPath).replace_extension(".prj");
}

bool writePrj(const std::filesystem::path& meshPath, const CoordinateSystem& crs)
{
    const std::filesystem::path prj = prjPathFor(meshPath);
    // For a mesh named "a.prj" both paths are equal, and writing the WKT would replace the mesh.
    if (crs.wkt.empty() || prj == meshPath)
        return false;
    writeFileAtomically(prj, {crs.wkt});
    return true;
}
