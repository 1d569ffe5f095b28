#include "formats/write_mesh.hpp"

#include "formats/glb_writer.hpp"
#include "formats/obj_writer.hpp"
#include "formats/ply_writer.hpp"

void writeMesh(const std::filesystem::path& path, OutputFormat format, const Mesh& mesh,
               const std::optional<Vector3>& offset)
{
    switch (format)
    {
    case OutputFormat::Obj:
        writeObj(path, mesh, offset);
        return;
    case OutputFormat::Ply:
        writePly(path, mesh, offset.value_or(Vector3{}));
        return;
    case OutputFormat::Glb:
        writeGlb(path, mesh, offset.value_or(Vector3{}));
        return;
    }
}
