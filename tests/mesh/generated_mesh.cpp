#include "mesh/generated_mesh.hpp"

#include "app/pipeline.hpp"
#include "cloud/point_cloud.hpp"
#include "support/scene_files.hpp"

#include <algorithm>

Mesh meshOfGeneratedScene(const std::vector<std::string>& args)
{
    TemporaryDirectory dir;
    PointCloud cloud;
    readPointCloud(cloud, writeScene(dir.path, "scene", args));
    Mesh mesh;
    meshPointCloud(cloud, Settings{}, mesh);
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
