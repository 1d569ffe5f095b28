/*
 * Read-only checks of a mesh: one looks for faces of either kind, the other stops at the first
 * vertex holding NaN or infinity.
 */
#include "mesh/mesh_checks.hpp"

#include <cmath>

bool hasNoFaces(const Mesh& mesh)
{
    return mesh.triangleList.empty() && mesh.quadList.empty();
}

std::optional<std::size_t> firstNonFiniteVertex(const Mesh& mesh)
{
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
    {
        const Vector3& v = mesh.vertexList[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return i;
    }
    return std::nullopt;
}
