/*
 * Builds meshes for tests and measures them. One comes from a generated scene that is written to
 * disk, read back and meshed with default options; another is filled by formula to a chosen size.
 * The remaining helpers move a mesh or find its bounds.
 */
#include "mesh/generated_mesh.hpp"

#include "app/pipeline.hpp"
#include "cloud/point_cloud.hpp"
#include "formats/xyzn_reader.hpp"
#include "support/scene_files.hpp"

#include <algorithm>

Mesh meshOfGeneratedScene(const std::vector<std::string>& args)
{
    // Must outlive the read below; the mesh no longer needs the folder.
    TemporaryDirectory dir;
    PointCloud cloud;
    readPointCloud(cloud, writeScene(dir.path, "scene", args));
    Mesh mesh;
    meshPointCloud(cloud, RunOptions{}, mesh);
    return mesh;
}

Mesh numberedMesh(std::size_t vertices, std::size_t triangles, std::size_t quads)
{
    Mesh mesh;
    for (std::size_t i = 0; i < vertices; ++i)
    {
        const auto x = static_cast<double>(i);
        mesh.vertexList.push_back({0.37 * x, -0.001 * x, static_cast<double>(i % 7) + 0.125});
    }
    // Wraps past the last vertex: with 5 vertices, triangle 4 is 4, 0, 1.
    auto index = [&](std::size_t i) { return static_cast<std::int32_t>(i % vertices); };
    for (std::size_t i = 0; i < triangles; ++i)
        mesh.triangleList.push_back(Triangle{{index(i), index(i + 1), index(i + 2)}});
    for (std::size_t i = 0; i < quads; ++i)
        mesh.quadList.push_back(Quad{{index(i), index(i + 1), index(i + 2), index(i + 3)}});
    return mesh;
}

Mesh shiftedMesh(Mesh mesh, const Vector3& shift)
{
    for (Vector3& v : mesh.vertexList)
        v += shift;
    return mesh;
}

VertexBounds vertexBounds(const Mesh& mesh)
{
    // Starting from a real vertex needs no sentinel values; at() throws for a mesh without
    // vertices.
    VertexBounds bounds{mesh.vertexList.at(0), mesh.vertexList.at(0)};
    for (const Vector3& v : mesh.vertexList)
    {
        bounds.min = {std::min(bounds.min.x, v.x), std::min(bounds.min.y, v.y),
                      std::min(bounds.min.z, v.z)};
        bounds.max = {std::max(bounds.max.x, v.x), std::max(bounds.max.y, v.y),
                      std::max(bounds.max.z, v.z)};
    }
    return bounds;
}
