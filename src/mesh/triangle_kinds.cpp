/*
 * Tells walls from surfaces, preferring the kinds stored in the mesh and otherwise looking for a
 * vertical edge in each triangle. Vertex indices are not range-checked.
 */
#include "mesh/triangle_kinds.hpp"

#include <cstddef>

namespace
{

bool sameHorizontalPosition(const Vector3& a, const Vector3& b)
{
    // Exact comparison: corners that differ by a rounding error count as distinct positions.
    return a.x == b.x && a.y == b.y;
}

} // namespace

std::vector<TriangleKind> triangleKinds(const Mesh& mesh)
{
    // A list of any other length is ignored as a whole.
    if (mesh.triangleKindList.size() == mesh.triangleList.size())
        return mesh.triangleKindList;
    std::vector<TriangleKind> kinds(mesh.triangleList.size(), TriangleKind::Surface);
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
        const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
        const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
        if (sameHorizontalPosition(a, b) || sameHorizontalPosition(b, c) ||
            sameHorizontalPosition(a, c))
            kinds[i] = TriangleKind::Wall;
    }
    return kinds;
}
